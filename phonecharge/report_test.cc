// The phone-charge reporter's pure parts: log kinds, the month's sum line by
// line, the total's text and the report line, the options that let the run
// go on.

#include "phonecharge/report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/sjis.h"

namespace {

DosDateTime Day(int year, int month, int day) {
  DosDateTime date;
  date.year = year;
  date.month = month;
  date.day = day;
  date.hour = 12;
  return date;
}

// A log line: head, blanks up to the column, then the field.
std::string LogLine(std::string head, size_t column, std::string field) {
  head.resize(column - 1, ' ');
  return head + field;
}

TEST(LogKindTest, TftelIsTestedFirst) {
  struct {
    std::string name;
    LogKind kind;
  } cases[] = {
      {"c:\\wterm\\wterm.tel", LogKind::kWterm},
      {"wterm.tel", LogKind::kWterm},
      {"wterm.tel.old", LogKind::kWterm},
      {"d:\\log\\mytftel.tel", LogKind::kTftel},
      {"tftel.tel.wterm.tel", LogKind::kTftel},
      {"c:\\wterm.tel\\tftel.tel", LogKind::kTftel},
      {"wterm.log", LogKind::kNeither},
      {"WTERM.TEL", LogKind::kNeither},  // the run lower-cases first
      {"wterm.te", LogKind::kNeither},
      {"", LogKind::kNeither},
  };
  for (const auto& c : cases) EXPECT_EQ(LogKindOf(c.name), c.kind) << c.name;
}

TEST(ChargeTallyTest, MonthPrefixesAndColumns) {
  ChargeTally june = StartTally(LogKind::kWterm, Day(1994, 6, 19));
  EXPECT_EQ(june.MonthPrefix, "1994.06");
  EXPECT_EQ(june.MonthPrefixDash, "1994-06");
  EXPECT_EQ(june.ChargeColumn, 35u);
  EXPECT_EQ(june.MonthTotal, 0);
  ChargeTally december = StartTally(LogKind::kTftel, Day(2026, 12, 1));
  EXPECT_EQ(december.MonthPrefix, "2026.12");
  EXPECT_EQ(december.MonthPrefixDash, "2026-12");
  EXPECT_EQ(december.ChargeColumn, 30u);
}

// Each line on its own, in a June 1994 tally of either layout.
TEST(ChargeTallyTest, OneLineAdds) {
  const std::string date = "1994.06.19 21:05";
  struct {
    LogKind kind;
    std::string line;
    int64_t adds;
  } cases[] = {
      {LogKind::kWterm, LogLine(date, 35, "  120"), 120},
      {LogKind::kWterm, LogLine("1994-06-19 21:05", 35, "  120"), 120},
      {LogKind::kWterm, LogLine("1994.06", 35, "  120"), 120},
      {LogKind::kTftel, LogLine(date, 30, "  120"), 120},
      {LogKind::kTftel, LogLine("1994-06-02", 30, "  120"), 120},
      // Not this month, or not at the start of the line.
      {LogKind::kWterm, LogLine("1994.05.31 23:50", 35, "  120"), 0},
      {LogKind::kWterm, LogLine("1993.06.19 21:05", 35, "  120"), 0},
      {LogKind::kWterm, LogLine(" 1994.06.19 21:05", 35, "  120"), 0},
      {LogKind::kWterm, LogLine("1994/06/19 21:05", 35, "  120"), 0},
      {LogKind::kWterm, LogLine("Date       Time", 35, "  Yen"), 0},
      {LogKind::kWterm, "", 0},
      // The field: right-aligned digits, else 0.
      {LogKind::kWterm, LogLine(date, 35, "120  "), 0},
      {LogKind::kWterm, LogLine(date, 35, " 1 20"), 0},
      {LogKind::kWterm, LogLine(date, 35, "     "), 0},
      {LogKind::kWterm, LogLine(date, 35, "  12a"), 0},
      {LogKind::kWterm, LogLine(date, 35, "  \t12"), 0},
      {LogKind::kWterm, LogLine(date, 35, "99999"), 99999},
      {LogKind::kWterm, LogLine(date, 35, "    0"), 0},
      {LogKind::kWterm, LogLine(date, 35, "  120 NIFTY 03-5555"), 120},
      // A charge of 65536 yen or more counts whole, not its low 16 bits.
      {LogKind::kWterm, LogLine(date, 35, "65536"), 65536},
      {LogKind::kWterm, LogLine(date, 35, "70000"), 70000},
      // A short line: what there is of the field, or nothing.
      {LogKind::kWterm, std::string(date).append(18, ' '), 0},  // 34 bytes
      {LogKind::kWterm, LogLine(date, 35, ""), 0},
      {LogKind::kWterm, LogLine(date, 35, "  12"), 12},
      {LogKind::kTftel, LogLine(date, 30, "  7"), 7},
      // The other layout's column holds something else.
      {LogKind::kTftel, LogLine(date, 30, "  120  340"), 120},
      {LogKind::kWterm, LogLine(date, 30, "  120  340"), 340},
      {LogKind::kWterm, LogLine(date, 30, "  120"), 0},
      // Kanji before the field are bytes like any other.
      {LogKind::kWterm,
       LogLine(std::string("1994.06.19 ＮＩＦＴＹ東京"_sj), 35, "  120"), 120},
  };
  for (const auto& c : cases) {
    ChargeTally tally = StartTally(c.kind, Day(1994, 6, 19));
    AddChargeLine(tally, c.line);
    EXPECT_EQ(tally.MonthTotal, c.adds) << "[" << c.line << "]";
  }
}

TEST(ChargeTallyTest, MonthBoundaries) {
  struct {
    DosDateTime today;
    std::string line;
    int64_t adds;
  } cases[] = {
      // On the first day only that day counts; the month before never.
      {Day(2026, 7, 1), LogLine("2026.07.01 09:00", 35, "   30"), 30},
      {Day(2026, 7, 1), LogLine("2026.06.30 23:59", 35, "   30"), 0},
      {Day(2027, 1, 1), LogLine("2026.12.31 23:59", 35, "   30"), 0},
      {Day(2027, 1, 1), LogLine("2027-01-01 00:01", 35, "   30"), 30},
      {Day(2026, 12, 31), LogLine("2026.12.01 00:00", 35, "   30"), 30},
      {Day(2026, 1, 15), LogLine("2026.10.15 12:00", 35, "   30"), 0},
  };
  for (const auto& c : cases) {
    ChargeTally tally = StartTally(LogKind::kWterm, c.today);
    AddChargeLine(tally, c.line);
    EXPECT_EQ(tally.MonthTotal, c.adds) << c.line;
  }
}

TEST(ChargeTallyTest, SumPassesSixteenBits) {
  ChargeTally tally = StartTally(LogKind::kWterm, Day(2026, 6, 19));
  for (const char* field : {"60000", " 5535", "    1", "skip!"})
    AddChargeLine(tally, LogLine("2026.06.19", 35, field));
  EXPECT_EQ(tally.MonthTotal, 65536);
  for (int i = 0; i < 1000; ++i)
    AddChargeLine(tally, LogLine("2026-06-20", 35, "99999"));
  EXPECT_EQ(tally.MonthTotal, 65536 + 99999000);
  EXPECT_EQ(TotalText(tally.MonthTotal), "100064536");
}

TEST(ReportTextTest, TotalHasAtLeastFiveDigits) {
  struct {
    int64_t total;
    std::string text;
  } cases[] = {
      {0, "00000"},     {7, "00007"},     {1234, "01234"},    {65535, "65535"},
      {65536, "65536"}, {99999, "99999"}, {100000, "100000"}, {-120, "-00120"},
  };
  for (const auto& c : cases) EXPECT_EQ(TotalText(c.total), c.text);
}

TEST(ReportTextTest, ReportLine) {
  EXPECT_EQ(ReportLine(Day(1994, 5, 19), 1234),
            std::string(23, ' ') +
                std::string("05月19日現在の通話料は、01234円です."_sj));
  EXPECT_EQ(ReportLine(Day(2026, 12, 1), 123456),
            std::string(23, ' ') +
                std::string("12月01日現在の通話料は、123456円です."_sj));
}

ReporterOptions Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "sorvidet");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return ParseReporterOptions(static_cast<int>(args.size()), argv.data());
}

// The option lines that end the program are seen in the process tests.
TEST(ReporterOptionsTest, OptionsThatLetTheRunGoOn) {
  struct {
    std::vector<std::string> args;
    std::string name;
    bool given;
  } cases[] = {
      {{}, "", false},
      {{"-s", "5", "-e", "10"}, "", false},
      {{"wterm.tel"}, "", false},  // not an option, and no -f before it
      {{"-f", "C:\\WTERM\\WTERM.TEL"}, "C:\\WTERM\\WTERM.TEL", true},
      {{"/f", "wterm.tel"}, "wterm.tel", true},
      {{"-file", "wterm.tel"}, "wterm.tel", true},
      {{"-f", "a.tel", "-f", "b.tel"}, "b.tel", true},
      {{"-s", "-f", "x.tel", "-e"}, "x.tel", true},
      {{"-f", "-s"}, "-s", true},  // the value is also visited: -s is harmless
      {{"", "-f", "x.tel"}, "x.tel", true},
  };
  for (const auto& c : cases) {
    ReporterOptions options = Parse(c.args);
    EXPECT_EQ(options.TelLogName, c.name);
    EXPECT_EQ(options.FileGiven, c.given);
  }
}

}  // namespace
