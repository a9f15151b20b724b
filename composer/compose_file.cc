// The compose file's first line and the end of a run that keeps it.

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

void EndAtEndOfInput() {
  KeepWorkFile(WorkFileName());  // the user's edit stays for them
  DosPrintLine("");
  Stop(ProgramLine("end"), kExitOk);
}
