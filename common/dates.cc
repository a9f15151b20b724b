// Dates, sequence numbers and message identifiers.
#include "common/dates.h"

#include <array>

std::string_view DayName(int weekday) {
  static constexpr std::array<std::string_view, 7> kDays = {
      "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  if (weekday < 0 || weekday > 6) return {};
  return kDays[weekday];
}

std::string_view MonthName(int month) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun",
      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (month < 1 || month > 12) return {};
  return kMonths[month - 1];
}
