/*
 * Runs a table of lines through IsSeparatorLine, most of them small changes to one accepted
 * separator, so that a failure points to the condition that moved. The line itself is printed with
 * a failure.
 */
#include "scriptgen/separator.h"

#include <gtest/gtest.h>

namespace {

// "Sun,Jun" fails for want of a blank before the month and "Jun5" for want of one after it. Text
// after the year, or a zone before it, does no harm.
TEST(IsSeparatorLine, TheFourTests) {
  struct Case {
    const char* line;
    bool separator;
  } cases[] = {
      {"From taro@mypc.mydom Sun Jun  5 09:03:07 1994", true},
      {"From taro@mypc.mydom Sun Jun  5 09:03:07 JST 1994", true},
      {"From taro@mypc.mydom Sun Jun  5 09:03:07 1994 +0900", true},
      {"From MAILER-DAEMON@x.y Thu Jan  1 00:00:00 1970", true},
      // A body line that passes all four.
      {"From the desk of a@b.c, Mon 5 Jun 09:00", true},
      {"From taro Sun Jun  5 09:03:07 1994", false},  // no "@", no "."
      {">From taro@mypc.mydom Sun Jun  5 09:03:07 1994", false},
      {"from taro@mypc.mydom Sun Jun  5 09:03:07 1994", false},
      {"From: taro@mypc.mydom Sun Jun  5 09:03:07 1994", false},
      {"From taro@mypc.mydom Sunday Jun  5 09:03:07 1994", true},
      {"From taro@mypc.mydom Sun,Jun  5 09:03:07 1994", false},
      {"From taro@mypc.mydom SUN JUN  5 09:03:07 1994", false},
      {"From taro@mypc.mydom Sun Jun5 09:03:07 1994", false},
      {"From taro@mypc.mydom Sun  5 Jun 09.03.07 1994", false},  // no ":"
      {"From taro@mypc.mydom Sun Jun", false},
      {"From ", false},
      {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.separator, IsSeparatorLine(c.line)) << c.line;
}

}  // namespace
