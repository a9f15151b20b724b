// The environment and the clock of host.h: environment variables, Japan
// time, and the steady clock that time limits and retries go by.

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/host.h"

namespace {

// Japan time: the civil date (proleptic Gregorian) of days from 1970-01-01;
// DosDaysFromCivil goes the other way.
void CivilFromDays(int64_t days, int& year, int& month, int& day) {
  // Day 0 becomes 0000-03-01, so years run from March and a leap day falls last.
  days += 719468;
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  int64_t doe = days - era * 146097;
  // The divisions take out leap days, so that the last day of a leap year stays in its year.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(y + (month <= 2 ? 1 : 0));
}

}  // namespace

// An unset variable and one set to nothing both give an empty string.
std::string DosGetEnv(const char* name) {
  const char* value = getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

DosDateTime DosTimeOf(int64_t unix_seconds) {
  int64_t local = unix_seconds + 9 * 3600;
  // Rounds down before 1970 too: local -1 gives day -1 and 23:59:59.
  int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  int64_t seconds = local - days * 86400;
  DosDateTime t;
  CivilFromDays(days, t.year, t.month, t.day);
  // Adding 11 keeps the sum positive for negative days; day 0 gives 4, with Sunday as 0.
  t.weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01: Thursday
  t.hour = static_cast<int>(seconds / 3600);
  t.minute = static_cast<int>(seconds / 60 % 60);
  t.second = static_cast<int>(seconds % 60);
  return t;
}

int64_t DosDaysFromCivil(int64_t year, int64_t month, int64_t day) {
  // Months outside 1 to 12 carry into the year: month 0 is December of the year before, 13 the
  // next January.
  int64_t shift = month >= 1 ? (month - 1) / 12 : -((12 - month) / 12);
  year += shift;
  month -= shift * 12;
  year -= month <= 2;
  int64_t era = (year >= 0 ? year : year - 399) / 400;
  int64_t year_of_era = year - era * 400;
  int64_t day_of_year =
      (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

DosDateTime DosClock() {
  return DosTimeOf(static_cast<int64_t>(time(nullptr)));
}

// Only differences between two readings mean anything; setting the wall clock moves no deadline.
double DosSteadySeconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

void DosPauseBeforeRetry(int& tries) {
  // Waits 1, 2, 4 up to 32 ms, then 50; capping the shift at 6 keeps it from overflowing however
  // many tries.
  const long ns = std::min(50'000'000L, 1'000'000L << std::min(tries, 6));
  ++tries;
  timespec pause{0, ns};
  nanosleep(&pause, nullptr);
}
