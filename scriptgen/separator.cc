// The mailbox separator line.

#include "scriptgen/separator.h"

#include <string>

#include "common/dates.h"
#include "common/text.h"

bool IsSeparatorLine(std::string_view line) {
  // The case of "From " counts, and the blank after it keeps out a "From:" header line.
  if (!StartsWith(line, "From ")) return false;
  if (!ContainsText(line, ".") || !ContainsText(line, "@") ||
      !ContainsText(line, ":"))
    return false;
  bool weekday = false;
  // No blank is asked for after the weekday, so "Sunday" passes through "Sun"; the month below
  // needs one on both sides.
  for (int day = 0; day < 7; ++day)
    weekday |= ContainsText(line, " " + std::string(DayName(day)));
  if (!weekday) return false;
  for (int month = 1; month <= 12; ++month) {
    std::string spaced = " " + std::string(MonthName(month)) + " ";
    if (ContainsText(line, spaced)) return true;
  }
  return false;
}
