// The mailbox separator line.

#include "scriptgen/separator.h"

#include <string>

#include "common/dates.h"
#include "common/text.h"

namespace {

constexpr std::string_view kWeekdays[] = {" Sun", " Mon", " Tue", " Wed",
                                          " Thu", " Fri", " Sat"};

}  // namespace

bool IsSeparatorLine(std::string_view line) {
  if (!StartsWith(line, "From ")) return false;
  if (!ContainsText(line, ".") || !ContainsText(line, "@") ||
      !ContainsText(line, ":"))
    return false;
  bool weekday = false;
  for (std::string_view name : kWeekdays) weekday |= ContainsText(line, name);
  if (!weekday) return false;
  for (int month = 1; month <= 12; ++month) {
    std::string spaced = " " + std::string(MonthName(month)) + " ";
    if (ContainsText(line, spaced)) return true;
  }
  return false;
}
