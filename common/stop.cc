// The stop routine.

#include "common/stop.h"

#include <cstdio>
#include <string>

#include "host/host.h"

void Stop(std::string_view line, int code) {
  DosPrintLine(line);
  DosExit(code);
}

void StopOnError(std::string_view text, int code) {
  DosFlushOutput();
  // The host has no line writer for standard error beyond its progress
  // line, which would put a carriage return before the text.
  const std::string line = std::string(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  DosExit(code);
}
