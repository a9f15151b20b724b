// Test-only driver: submits the message file named by its argument with
// attachment markers honoured and the MIME composer set, as the request
// composer will, so that the dialog can be run under a pseudo-terminal.

#include "common/mime_compose.h"
#include "common/submit.h"
#include "host/host.h"

int main(int argc, char** argv) {
  DosStart(argc, argv);
  if (argc != 2) DosExit(2);
  SetMimePartWriter(InsertMimePart);
  SubmitMessage(argv[1], AttachmentMarkers::kHonour);
  DosExit(0);
}
