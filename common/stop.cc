// The stop routine.

#include "common/stop.h"

#include "host/host.h"

void Stop(std::string_view line, int code) {
  // The line must go out first, because DosExit does not come back.
  DosPrintLine(line);
  DosExit(code);
}

void StopOnError(std::string_view line, int code) {
  DosPrintErrorLine(line);
  DosExit(code);
}
