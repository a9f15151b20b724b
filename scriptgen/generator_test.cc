// The mailbox line tests of the script generator: month names, the request
// date, and the check that finds a malformed encoded word before the message
// pass writes anything.
#include "scriptgen/generator.h"

#include <gtest/gtest.h>

#include "common/mime_decode.h"

namespace {

TEST(MonthNumber, NamesAndOthers) {
  const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 0; i < 12; ++i) {
    char two[3];
    std::snprintf(two, sizeof two, "%02d", i + 1);
    EXPECT_EQ(two, MonthNumber(names[i]));
  }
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
  for (const Case& c : cases) EXPECT_EQ(c.date, RequestDateOf(c.line));
}

// The check must find exactly the lines on which the decoder ends the
// program: the clean ones are decoded here, the others die.
TEST(DecodesCleanly, AgreesWithTheDecoder) {
  const char* clean[] = {
      "Subject: =?ISO-2022-JP?B?GyRCMCEbKEI=?=",
      "=?iso-2022-jp?b?GyRCMCEbKEI=?= =?ISO-2022-JP?B?QUJD?=",
      "why?= =?ISO-2022-JP?B?GyRCMCEbKEI=?=",
      "=?ISO-8859-1?Q?caf=E9?=",
      "=?ISO-2022-JP?Q?abc?=",
      "=?ISO-2022-JP?B?QUJ",  // no closing "?=": left as it stands
      "=?ISO-2022-JP?=",
      // A decoded word that is itself a whole encoded word of "A".
      "=?ISO-2022-JP?B?PT9JU08tMjAyMi1KUD9CP1FRPT0/PQ==?=",
      "plain line",
  };
  for (const char* line : clean) {
    EXPECT_TRUE(DecodesCleanly(line)) << line;
    (void)DecodeEncodedWords(line, "ISO-2022-JP");
  }
  const char* malformed[] = {
      "X-Subject: =?ISO-2022-JP?B?QUJ?=",
      "ok =?ISO-2022-JP?B?QUJD?= then =?iso-2022-jp?B?Q?=",
      // The malformed word appears only once the first is decoded.
      "=?ISO-2022-JP?B?PT9JU08tMjAyMi1KUD9CP1FRPQ==?=?=",
  };
  for (const char* line : malformed) {
    EXPECT_FALSE(DecodesCleanly(line)) << line;
    EXPECT_EXIT((void)DecodeEncodedWords(line, "ISO-2022-JP"),
                ::testing::ExitedWithCode(1), "")
        << line;
  }
}

}  // namespace
