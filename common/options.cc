// The command-line option scanner.

#include "common/options.h"

#include <string_view>

bool NextOption(OptionScan& scan, char& letter) {
  for (; scan.next < scan.argc; ++scan.next) {
    const int at = scan.next;
    std::string_view arg = scan.argv[at];
    if (arg.empty() || (arg[0] != '-' && arg[0] != '/')) continue;
    if (at == scan.value_at && arg[0] == '/') continue;
    letter = arg.size() > 1 ? arg[1] : '\0';
    ++scan.next;
    return true;
  }
  return false;
}

std::string OptionValue(OptionScan& scan) {
  // scan.next is the argument after the option just returned.
  scan.value_at = scan.next;
  return scan.next < scan.argc ? scan.argv[scan.next] : "";
}
