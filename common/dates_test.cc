// The sequence file, Date and Message-Id lines, header shapes, bare
// addresses and the signature copy.

#include "common/dates.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "common/numbers.h"
#include "common/text.h"
#include "tests/queue_support.h"

namespace {

// The weekday is taken as given and not worked out from the date, so each caller must pass the
// matching one, with 0 for Sunday.
DosDateTime At(int year, int month, int day, int weekday, int hour, int minute,
               int second) {
  return DosDateTime{year, month, day, weekday, hour, minute, second};
}

using Sequence = QueueTree;

TEST_F(Sequence, FirstLineGivesTheNextNumber) {
  struct {
    const char* file;
    const char* next;
  } cases[] = {
      {"41\r\n", "42"},
      {"41\r\n99\r\n", "42"},
      {"41", "42"},
      {"99999998\r\n", "99999999"},
      {"99999999\r\n", "1"},
      {"abc\r\n", "1"},
      {"-5\r\n", "1"},
      {"\r\n", "1"},
      {"", "1"},
  };
  for (const auto& c : cases) {
    SetSequence(c.file);
    EXPECT_EQ(NextNumberText(ReadSequence()), c.next) << c.file;
  }
  std::filesystem::remove(Queue("sequence.seq"));
  // A missing file reads as "1", so the next number is 2, whereas a file with unusable text gives
  // 1 as the next number.
  EXPECT_EQ(ReadSequence(), "1");
  EXPECT_EQ(NextNumberText(ReadSequence()), "2");
}

TEST_F(Sequence, WriteReplacesTheFileOrSilentlyLeavesIt) {
  SetSequence("41\r\nold second line\r\n");
  WriteSequence("42");
  EXPECT_EQ(ReadFile(Queue("sequence.seq")), "42\r\n");

  // A sequence file that cannot be created: nothing said, nothing ends.
  std::filesystem::remove(Queue("sequence.seq"));
  // A directory under the file's name makes creating the file fail, whatever the permissions of
  // the user running the test.
  std::filesystem::create_directory(Queue("sequence.seq"));
  // Flushing before the capture keeps earlier buffered output out of it; the flush after the call
  // brings in anything WriteSequence may have left in the buffer.
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  WriteSequence("43");
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(ReadSequence(), "1");
}

TEST_F(Sequence, LongSpoolPathIsNotCut) {
  const std::string spool = "\\" + std::string(90, 's');
  Define("define Hostname mypc\r\ndirectory SpoolDir " + spool + "\r\n");
  // substr(1) drops the leading "\", so that the rest can be joined to the scratch root as a host
  // path.
  std::filesystem::create_directories(root / (spool.substr(1) + "/mqueue"));
  EXPECT_GT(SequenceFileName().size(), 79u);
  WriteSequence("7");
  EXPECT_EQ(ReadFile(root / (spool.substr(1) + "/mqueue/sequence.seq")),
            "7\r\n");
  EXPECT_EQ(ReadSequence(), "7");
}

TEST_F(Sequence, FreeNumberSkipsEveryTakenPair) {
  WriteFile(Queue("42.txt"), "");
  WriteFile(Queue("43.WRK"), "");  // found without regard to case
  WriteFile(Queue("45.txt"), "");
  // Either file of a pair makes its number taken: 42 has only a .txt and 43 only a .WRK, so the
  // search from 42 ends at 44. A free starting number is returned unchanged.
  EXPECT_EQ(FreeSequenceNumber("42"), "44");
  EXPECT_EQ(FreeSequenceNumber("44"), "44");
  EXPECT_EQ(FreeSequenceNumber("45"), "46");
  WriteFile(Queue("99999999.txt"), "");
  // The search wraps past the highest number, and 1 is free here.
  EXPECT_EQ(FreeSequenceNumber("99999999"), "1");
}

TEST(Dates, Names) {
  const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(DayName(i), days[i]);
  const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 1; i <= 12; ++i) EXPECT_EQ(MonthName(i), months[i - 1]);
  EXPECT_EQ(DayName(-1), "");
  EXPECT_EQ(DayName(7), "");
  EXPECT_EQ(MonthName(0), "");
  EXPECT_EQ(MonthName(13), "");
}

TEST(Dates, DateLine) {
  struct {
    DosDateTime now;
    const char* line;
  } cases[] = {
      {At(1994, 6, 5, 0, 9, 3, 7), "Date: Sun, 5 Jun 94 09:03:07 JST"},
      {At(2000, 1, 1, 6, 0, 0, 0), "Date: Sat, 1 Jan 00 00:00:00 JST"},
      {At(2005, 12, 31, 6, 23, 59, 59), "Date: Sat, 31 Dec 05 23:59:59 JST"},
      {At(1999, 10, 10, 0, 12, 0, 5), "Date: Sun, 10 Oct 99 12:00:05 JST"},
      // The host's Japan time: 2000-01-01 00:00:00 JST is 1999-12-31 15:00 UT.
      {DosTimeOf(946652400), "Date: Sat, 1 Jan 00 00:00:00 JST"},
  };
  for (const auto& c : cases) EXPECT_EQ(DateLine(c.now), c.line);
}

using MessageIds = QueueTree;

TEST_F(MessageIds, StampNumberAndSequence) {
  const DosDateTime now = At(1994, 6, 5, 0, 9, 3, 7);
  // The stamp is made of "94", "Jun", "05", "090307" and the number 42, followed by "." and the
  // sequence 17.
  EXPECT_EQ(MessageIdLine(now, 42, "17"),
            "Message-Id: <TARO.94Jun0509030742.17@mypc.mydom>");
  EXPECT_EQ(MessageIdLine(At(2000, 1, 1, 6, 0, 0, 0), 7, "99999999"),
            "Message-Id: <TARO.00Jan0100000007.99999999@mypc.mydom>");
  setenv("USER", "Jiro.y", 1);
  EXPECT_EQ(MessageIdLine(now, 0, "2"),
            "Message-Id: <JIRO.Y.94Jun0509030700.2@mypc.mydom>");
  unsetenv("USER");
  // Without USER the identifier starts with the "." that would have followed the name.
  EXPECT_EQ(MessageIdLine(now, 98, "2"),
            "Message-Id: <.94Jun0509030798.2@mypc.mydom>");
  Define("define Hostname mypc\r\n");
  // A missing Domainname leaves the "." after Hostname in place.
  EXPECT_EQ(MessageIdLine(now, 1, "3"),
            "Message-Id: <.94Jun0509030701.3@mypc.>");
}

TEST(Dates, RandomNumbersStayBelow99AndFollowTheSeed) {
  std::set<int> seen;
  // Sixty neighbouring seconds give sixty neighbouring seeds, the case where a weak generator
  // would show too few different numbers.
  for (int second = 0; second < 60; ++second) {
    uint32_t state = ClockSeed(At(1994, 6, 5, 0, 9, 3, second));
    // A copy of the state has to produce the same numbers, since the generator keeps nothing
    // outside the state passed to it.
    uint32_t again = state;
    for (int i = 0; i < 50; ++i) {
      const int number = NextRandomNumber(state);
      EXPECT_EQ(number, NextRandomNumber(again));
      EXPECT_GE(number, 0);
      EXPECT_LE(number, 98);
      seen.insert(number);
    }
  }
  // 60 seeds with 50 numbers each make 3000 draws from 99 possible values, so nearly all of them
  // should turn up.
  EXPECT_GT(seen.size(), 90u);
}

TEST(Dates, HeaderShape) {
  // Only the first ":" decides, so "To: a: b" passes; the name before it may be empty, as in ":
  // x", and so may the value after the space.
  const char* cases[] = {"Subject: x", "X-Mes-Message-id: y",
                         "Re: hello",  ": x",
                         "To: a: b",   "Subject: "};
  const char* errors[] = {
      "Subject:x", "To be: x", "no colon", "Subject:", "", " To: x", "To:\tx"};
  for (const char* c : cases) EXPECT_TRUE(IsHeaderLine(c)) << c;
  for (const char* c : errors) EXPECT_FALSE(IsHeaderLine(c)) << c;
}

TEST(Dates, BareAddress) {
  struct {
    const char* text;
    const char* address;
  } cases[] = {
      {"Taro <a.b>", "a.b"},
      {"a.b (Taro)", "a.b"},
      {"  taro", "taro"},
      {"<>", ""},
      {"<a", ""},
      {"", ""},
      {" ( < ", ""},
      {"((a.b)", "a.b"},
      {"a.b", "a.b"},
      {"x@y.z>junk", "x@y.z"},
      {"Taro <t@h.d> (home)", "t@h.d"},
      {"t@h.d)rest", "t@h.d"},
  };
  for (const auto& c : cases) EXPECT_EQ(AddressOf(c.text), c.address) << c.text;
}

using Signature = QueueTree;

TEST_F(Signature, CopiesEveryLineAndNothingBefore) {
  TextFile out;
  ASSERT_EQ(DosCreate(out, "\\out.txt"), 0);
  AppendSignature(out);  // HOME unset, no SIGNATUR here
  setenv("HOME", "\\home", 1);
  AppendSignature(out);  // no \home\SIGNATUR
  WriteFile(root / "home/SIGNATUR", Utf8ToSjis("-- \r\n山田太郎\r\n\r\n"));
  DosWriteLine(out, "body");
  AppendSignature(out);
  ASSERT_EQ(DosClose(out), 0);
  // The file starting with "body" shows that the first two calls wrote nothing. The Shift-JIS
  // bytes and the empty last line of the signature arrive unchanged.
  EXPECT_EQ(ReadFile(root / "out.txt"),
            Utf8ToSjis("body\r\n-- \r\n山田太郎\r\n\r\n"));
}

}  // namespace
