// The mailbox line tests of the script generator: month names and the
// request date.
#include "scriptgen/generator.h"

#include <gtest/gtest.h>

namespace {

// Pins the month lookup, and the request date built on it, by tables of inputs and exact results.
TEST(MonthNumber, NamesAndOthers) {
  const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 0; i < 12; ++i) {
    char two[3];
    std::snprintf(two, sizeof two, "%02d", i + 1);
    EXPECT_EQ(two, MonthNumber(names[i]));
  }
  // The match is exact in case and length: neither "June" nor "Ju" passes for "Jun".
  for (const char* other : {"jan", "JAN", "June", "", "Ju"})
    EXPECT_EQ("00", MonthNumber(other)) << other;
}

TEST(RequestDateOf, BlankSeparatedFields) {
  struct Case {
    const char* line;
    const char* date;
  } cases[] = {
      {"Date: Sun, 15 Jun 94 09:03:07 JST", "94-06-15 09:03:07"},
      {"Date: Sun, 5 Jun 94 09:03:07 JST", "94-06-05 09:03:07"},
      {"Date: Sun,  5 Jun 94 09:03:07", "94-06-05 09:03:07"},
      {"Date: Wed, 1 Jan 2003 00:00:00 +0900", "03-01-01 00:00:00"},
      {"Date: Sun, 15 Foo 94 09:03:07 JST", "94-00-15 09:03:07"},
      {"Date: ", "-00- "},
  };
  // "1 Jan 2003" gives "03-01-01": the day is padded and the year keeps its last two digits. With
  // no fields at all the separators and the month's "00" remain.
  for (const Case& c : cases) EXPECT_EQ(c.date, RequestDateOf(c.line));
}

}  // namespace
