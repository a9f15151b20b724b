// kelto: turns one news article of morvane into a download request or a
// reply, or writes a blank new message; the user edits it and sends it.

#include "common/exit_codes.h"
#include "common/mime_compose.h"
#include "common/submit.h"
#include "composer/compose.h"
#include "host/host.h"

int main(int argc, char** argv) {
  DosStart(argc, argv);
  // The attachment composer: a "{\MIME}" line the user typed starts its
  // dialog on the console.
  SetMimePartWriter(InsertMimePart);
  ComposerOptions options = ParseComposerOptions(argc, argv);
  if (options.ArticleGiven)
    ComposeFromArticle(options.ArticleFile);
  else
    ComposeNewUpload();
  DosExit(kExitOk);
}
