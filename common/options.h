// The command line of every program, read from a table of its options: the
// letters, what each one sets, which take a value, and the version and the
// synopsis that the version and usage lines show. The stops of a command
// line (the version line, the usage line, a value that is missing) are made
// here and nowhere else.
//
// The programs of the DOS set read theirs in the kDos way: an argument whose
// first byte is "-" or "/" is an option; its letter is the second byte (none
// when there is none) and further bytes are ignored. Options are taken from
// left to right; a later one overrides an earlier one. An option that takes
// a value takes the next argument, which the scan then visits as well, so a
// value that begins with "-" is handled as an option too; a value that
// begins with "/" is a path on this host and is not visited again. Other
// arguments are passed over. "-v" prints the version line and a letter the
// table does not have (upper case, "?", none) the usage line, at once. When
// the scan is over, the usage line is printed when the table has needed
// options and none of them was given, and then the first option of the table
// given without a value says "-X parameterを指定して下さい.". Each of these
// ends the program with exit code 0.
//
// The encoder mmencode reads its own in the kHost way: an option is an
// argument of two bytes or more beginning with "-", read by its second byte;
// a value is the next argument, taken whole and never visited (a missing one
// changes nothing); every other argument is the operand, the last one
// counting, so that a host path beginning with "/" or "-" is a name. "-v"
// and unknown letters stop as in kDos.
//
// morvane-deliver, the package's own, reads its own in the kOwn way: an
// option is "-" and its letter, nothing more, and there is no other
// argument; a value is the next argument, taken whole. Anything else on the
// command line is said (control bytes masked) on standard error with the
// usage line, and ends the program with exit code 2 before anything is done.
// After the scan "-v" prints the version line, else "-?" the usage line,
// with exit code 0.
#ifndef MORVANE_COMMON_OPTIONS_H_
#define MORVANE_COMMON_OPTIONS_H_

#include <span>
#include <string>
#include <string_view>

enum class OptionStyle { kDos, kHost, kOwn };

// One option of the table; letters are lower case and never "v".
struct OptionRow {
  char letter = '\0';
  bool* flag = nullptr;  // set to flag_value when the option is given
  bool flag_value = true;
  std::string* value = nullptr;  // the option takes a value, kept here
  bool needed = false;           // kDos: a run needs one of the needed rows
};

struct OptionTable {
  OptionStyle style = OptionStyle::kDos;
  std::string_view version;   // of the version line
  std::string_view synopsis;  // of the usage line, after the program name
  std::span<const OptionRow> rows;
  std::string* operand = nullptr;  // kHost: the other argument
};

// Reads the command line into the places the rows name; prints the version,
// usage or option line and ends the program where the style says.
void ReadOptions(const OptionTable& table, int argc, char** argv);

#endif  // MORVANE_COMMON_OPTIONS_H_
