// The environment and the clock: environment variables, Japan time, a
// clock for time limits, a file's time and the days of the calendar.
#ifndef MORVANE_HOST_DOS_CLOCK_H_
#define MORVANE_HOST_DOS_CLOCK_H_

#include <cstdint>
#include <string>
#include <string_view>

// ---- Environment and clock -------------------------------------------------

// The value of an environment variable; empty when unset.
std::string DosGetEnv(const char* name);

struct DosDateTime {
  int year = 0;     // four digits
  int month = 0;    // 1-12
  int day = 0;      // 1-31
  int weekday = 0;  // 0 = Sunday
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Now, in Japan time (UTC+9, no daylight saving), whatever TZ says.
DosDateTime DosClock();
// Seconds on a clock that only goes forward, for time limits.
double DosSteadySeconds();
// Waits a little while before a retry: longer at every try (tries counts
// them), up to a twentieth of a second.
void DosPauseBeforeRetry(int& tries);
// The file's last-modification time in Japan time; false when it has none.
[[nodiscard]] bool DosFileTime(std::string_view name, DosDateTime& time);
// Japan time of a POSIX time value; pure.
DosDateTime DosTimeOf(int64_t unix_seconds);
// Days from 1970-01-01 to a date of the Gregorian calendar (carried back
// before 1582); a month outside 1-12 runs on into the years around, a day
// outside the month into the months around. Pure; the reverse of the date
// DosTimeOf gives.
int64_t DosDaysFromCivil(int64_t year, int64_t month, int64_t day);

#endif  // MORVANE_HOST_DOS_CLOCK_H_
