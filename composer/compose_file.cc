// The compose file's first line, the draft it holds once the editor has
// run, and the end of a run that keeps it.

#include "composer/compose_file.h"

#include "common/config.h"
#include "common/exit_codes.h"
#include "common/stop.h"
#include "common/text.h"
#include "host/host.h"

std::string ComposerFromLine() {
  return "From: " + ProgramName() + "@" + HostnameSetting() + "." +
         DomainnameSetting();
}

void DraftIn(std::string_view name, std::string_view other) {
  KeepWorkFile(name);
  if (!other.empty()) DosRemoveAtEnd(other);
  DosSayAtEnd(
      ProgramLine(DosAbsoluteHostPath(name) + ": not sent, the draft is kept"));
}

void DropDraft(std::string_view name) {
  DosSayAtEnd("");
  (void)EraseQuiet(name);
}

void EndAtEndOfInput() {
  DosPrintLine("");
  DosExit(kExitRefused);
}
