// The command-line option scanner every program shares.
//
// An argument whose first byte is "-" or "/" is an option; its letter is the
// second byte (an empty letter when there is none) and further bytes are
// ignored. Options are taken from left to right. An option that takes a
// value takes the next argument, which the scan then visits as well, so a
// value that begins with "-" is handled as an option too; a value that
// begins with "/" is a path on this host and is not visited again.
#ifndef MORVANE_COMMON_OPTIONS_H_
#define MORVANE_COMMON_OPTIONS_H_

#include <string>

struct OptionScan {
  int argc = 0;
  char** argv = nullptr;
  int next = 1;      // the argument to look at next
  int value_at = 0;  // the argument last taken as a value
};

// Moves to the next option; its letter goes to letter. False when the
// arguments are used up.
[[nodiscard]] bool NextOption(OptionScan& scan, char& letter);

// The argument after the current option (empty when there is none), taken
// as that option's value.
std::string OptionValue(OptionScan& scan);

#endif  // MORVANE_COMMON_OPTIONS_H_
