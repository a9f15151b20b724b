// The one way a program stops before its run is over: one line on standard
// output (or standard error), then the exit code.
#ifndef MORVANE_COMMON_STOP_H_
#define MORVANE_COMMON_STOP_H_

#include <string_view>

// Prints the line (as given: the caller builds any program-name prefix) and
// ends the program with the code.
[[noreturn]] void Stop(std::string_view line, int code);
// The same on standard error, for a program whose standard output carries
// its data: standard output is flushed first, then the text is written as
// given with a line end after it, then the program ends with the code.
[[noreturn]] void StopOnError(std::string_view line, int code);

#endif  // MORVANE_COMMON_STOP_H_
