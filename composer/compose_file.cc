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

void SetAsideEarlierDrafts(std::string_view name, std::string_view copy_name) {
  const std::string base = WorkFileName().substr(0, WorkFileName().size() - 3);
  int number = 1;
  for (std::string_view draft : {name, copy_name}) {
    TextFile file;
    if (DosOpenReadPrivate(file, draft) != 0) continue;  // none, or not ours
    (void)DosClose(file);
    for (; number <= 999; ++number) {
      const std::string aside = base + ZeroPad(number, 3);
      if (DosIsFile(aside) || DosRename(draft, aside) != 0) continue;
      DosPrintErrorLine(ProgramLine(DosAbsoluteHostPath(draft) +
                                    ": the draft of an earlier run, set aside "
                                    "as " +
                                    DosAbsoluteHostPath(aside)));
      break;
    }
  }
}

void DropDraft(std::string_view name) {
  DosSayAtEnd("");
  (void)EraseQuiet(name);
}

void EndAtEndOfInput() {
  DosPrintLine("");
  DosExit(kExitRefused);
}
