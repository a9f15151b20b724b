// Dates, sequence numbers and message identifiers.
#ifndef MORVANE_COMMON_DATES_H_
#define MORVANE_COMMON_DATES_H_

#include <string_view>

// "Sun" .. "Sat" for 0-6; empty outside.
std::string_view DayName(int weekday);
// "Jan" .. "Dec" for 1-12; empty outside.
std::string_view MonthName(int month);

#endif  // MORVANE_COMMON_DATES_H_
