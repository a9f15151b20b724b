// The exit codes of every program of the package, in one place.
//
// Run-time error numbers (100 and up) are the host's: see host/host.h and
// the converter's error reporter.
#ifndef MORVANE_COMMON_EXIT_CODES_H_
#define MORVANE_COMMON_EXIT_CODES_H_

inline constexpr int kExitOk = 0;
// A message refused for a missing "To: ", a library article that is not a
// list, malformed base64, an unusable termcap entry, a program not found.
inline constexpr int kExitRefused = 1;
// morvane-deliver, which is not of the DOS set: an option or an argument
// it does not take.
inline constexpr int kExitUsage = 2;
// A file that cannot be opened, created, closed, deleted or renamed, and a
// missing NETWORK.DEF.
inline constexpr int kExitFile = 5;

#endif  // MORVANE_COMMON_EXIT_CODES_H_
