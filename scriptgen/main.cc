// brastin: writes the download script and the message file for the next
// call from the request users' mailboxes.

#include "common/exit_codes.h"
#include "host/host.h"
#include "scriptgen/generator.h"

int main(int argc, char** argv) {
  DosStart(argc, argv);
  GeneratorOptions options = ParseGeneratorOptions(argc, argv);
  DosExit(RunGenerator(options));
}
