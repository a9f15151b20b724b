// sorvidet run as a process on scratch trees: the report mail it queues for
// the postmaster, read back with Python's email package, and its messages
// and exit codes. The clock is fixed with faketime, in Japan time and far
// from midnight.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/sjis.h"
#include "common/text.h"
#include "tests/support.h"

namespace {

// Each test follows the same path: a Tree lays out NETWORK.DEF and the spool, a log is written
// into it, Run starts sorvidet through the shell, and the captured output and exit code are
// compared. Where mail is expected, Mails finds the queued texts, Parsed reduces one to the fields
// that matter, and EnvelopeOf reads the envelope lying beside it. The expected strings come from
// the constants and builders above the tests. A loop over cases makes a new Tree for each case, so
// no queue, sequence number or work file carries over from one to the next.
constexpr char kJune19[] = "2026-06-19 12:00:00";
// Ends in CR LF, so a test can append a setting of its own and have it start on a new line.
const std::string kNetworkDef = ScratchNetworkDef("\\spool");
// Compared with the whole .wrk file, so the order host, sender, recipient and the CR LF after each
// line all matter.
constexpr char kEnvelope[] =
    "mypc.mydom\r\nsorvidet@mypc.mydom\r\npostmaster@mypc.mydom\r\n";
// RunCommand captures standard output only, so anything written to standard error is not part of
// this comparison.
const std::string kStartEnd = "sorvidet: start\nsorvidet: end\n";

// A scratch tree: NETWORK.DEF under $MORVANE_ROOT/ETC, the spool's queue,
// and TMP.
struct Tree {
  // The directory is deleted with the Tree, so the paths returned by Mails can be read only while
  // the Tree is in scope.
  ScratchDir root;
  // An empty network_def leaves NETWORK.DEF out altogether; MissingNetworkDef relies on this.
  explicit Tree(const std::string& network_def = kNetworkDef) {
    MakeScratchTree(root, "ETC", network_def);
  }
  // Runs sorvidet in the tree's root at the Japan time given, the clock
  // standing still. faketime preloads its library, which a sanitizer build
  // accepts only when told not to insist on coming first.
  // tmp is how TMP is set ("-u TMP" leaves it unset: the work file then
  // lies in the current directory).
  CommandResult Run(const std::string& args,
                    const std::string& japan_time = kJune19,
                    const std::string& tmp = "TMP='\\tmp'") const {
    // tmp stands right after "-u ETC" because it may itself be an option, and env takes options
    // only before the first NAME=VALUE. tmp and args are pasted in unquoted so that one string can
    // hold several words; callers must therefore quote backslashes themselves. The ASAN_OPTIONS
    // expansion keeps inherited options and adds a colon only when there are some. TZ is set
    // before faketime starts, so the given time is read as Japan time.
    return RunCommand("cd " + ShellQuote(root.path) + " && env -u ETC " + tmp +
                      " MORVANE_ROOT=" + ShellQuote(root.path) +
                      " USER=taro TZ=JST-9"
                      " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}"
                      "verify_asan_link_order=0\""
                      " faketime -f " +
                      ShellQuote(japan_time) +
                      " " MORVANE_BIN_DIR "/sorvidet " + args);
  }
  // The queued mails, N.txt in the order of N.
  std::vector<std::string> Mails() const { return QueuedTxtFiles(root); }
  // Looks only in the tree's tmp folder; a run with TMP unset needs a check in the tree's root
  // instead.
  bool WorkFileLeft() const { return PathExists(root / "tmp/sorvidet.000"); }
};

// The mail as Python's email package reads it (tests/mailparse.py): its
// From, Subject, To and Content-Type lines decoded, an empty line and the
// body decoded, in UTF-8. The reader's fault lines ("!") are kept.
std::string Parsed(const std::string& txt) {
  // The output is filtered line by line: up to the first empty line only the listed headers and
  // fault lines are kept, after it everything is.
  CommandResult result = RunCommand(
      "python3 " MORVANE_SOURCE_DIR "/tests/mailparse.py " + ShellQuote(txt));
  // An EXPECT, since the ASSERT macros return without a value and cannot be used in a function
  // that returns a string.
  EXPECT_EQ(result.exit_code, 0) << txt;
  std::string kept;
  bool header = true;
  size_t start = 0;
  while (start < result.output.size()) {
    size_t end = result.output.find('\n', start);
    // A last line without a newline is still taken; start then passes the end of the output and
    // the loop stops.
    if (end == std::string::npos) end = result.output.size();
    const std::string line = result.output.substr(start, end - start);
    start = end + 1;
    // The flag is cleared before the test below, so the separating empty line is itself kept and
    // the result matches the blank line in ExpectedMail.
    if (header && line.empty()) header = false;
    if (!header || line.starts_with("!") || line.starts_with("From: ") ||
        line.starts_with("Subject: ") || line.starts_with("To: ") ||
        line.starts_with("Content-Type: "))
      kept += line + "\n";
  }
  return kept;
}

// Swaps the last four characters, so "2.txt" becomes "2.wrk"; the path must end in ".txt", as
// those from Mails do. A missing envelope reads as empty text and so fails a comparison with
// kEnvelope.
std::string EnvelopeOf(const std::string& txt) {
  return ReadFile(txt.substr(0, txt.size() - 4) + ".wrk");
}

// The report as the postmaster reads it, in UTF-8.
std::string ExpectedMail(const std::string& month, const std::string& day,
                         const std::string& total) {
  // Month, day and total are passed as finished text because their zero padding is part of what is
  // checked: "06", "19" and "00510", not 6, 19 and 510.
  return "From: sorvidet@mypc.mydom\n"
         "Subject: sorvidet Wterm Tel Inf\n"
         "To: postmaster@mypc.mydom\n"
         "Content-Type: text/plain; charset=ISO-2022-JP\n"
         "\n" +
         std::string(23, ' ') + month + "月" + day + "日現在の通話料は、" +
         total +
         "円です.\n"
         "\n"
         "------\n"
         "Wterm の今月のアクセス電話料金をお知らせしました by sorvidet\n";
}

// Works on the raw bytes of the queued file: ISO-2022-JP writes Japanese text with escape
// sequences and bytes below 0x80, so a set high bit would mean that another encoding had slipped
// through.
bool SevenBit(const std::string& bytes) {
  return std::all_of(bytes.begin(), bytes.end(),
                     [](char c) { return (c & 0x80) == 0; });
}

// A log line: head, blanks up to the column, then the field.
std::string LogLine(std::string head, size_t column, const std::string& field) {
  // Columns count from 1: for column 35 the head is padded to 34 characters and the field starts
  // at the 35th. A head longer than that would be cut.
  head.resize(column - 1, ' ');
  return head + field;
}

// An empty list gives an empty text, which is how MonthTotals makes its empty log.
std::string DosText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// A log whose lines carry a charge at column 30 and another at 35: the total
// tells which layout was read. tftel: 40 + 300 + 5 + 50 = 395; wterm: 10 +
// 200 + 250 + 50 = 510.
std::string TwoColumnLog() {
  // Each charge is five characters wide, so the first fills columns 30 to 34 and the second starts
  // right at 35.
  const auto line = [](std::string head, const std::string& tftel,
                       const std::string& wterm) {
    return LogLine(std::move(head), 30, tftel + wterm);
  };
  // Both "." and "-" are expected to work as date separators. The heading, the lines of May and of
  // June 2025, and the line with a blank before its date must add nothing, nor may the 9000 after
  // the 0x1A, the DOS end-of-file mark. Their charges are large, so counting one by mistake would
  // plainly change the total.
  return DosText({
             line("Date       Time  Duration", "Tftel", "Wterm"),
             line("2026.06.01 09:10 00:03:00", "   40", "   10"),
             line("2026-06-12 22:45 00:20:00", "  300", "  200"),
             line("2026.05.31 23:00 00:40:00", " 1000", " 1000"),
             line("2025.06.19 11:30 00:40:00", " 1000", " 1000"),
             line(" 2026.06.19 11:30 00:40:00", " 1000", " 1000"),
             "",
             line("2026.06.19 11:30 00:01:00", "    5", "  250"),
             // Cut at 255 bytes; the rest of the line is skipped.
             line("2026.06.18 08:00 00:04:00", "   50", "   50") +
                 std::string(300, 'x') + "2026.06.18" + std::string(30, ' ') +
                 "  900",
         }) +
         "\x1a" + line("2026.06.19 11:40 00:40:00", " 9000", " 9000") + "\r\n";
}

TEST(SorvidetTest, LayoutByTheLogName) {
  struct {
    std::string args, path, setting, total;
  } cases[] = {
      {"-f 'C:\\WTERM\\WTERM.TEL'", "WTERM/WTERM.TEL", "", "00510"},
      {"-f 'd:\\log\\mytftel.tel'", "log/mytftel.tel", "", "00395"},
      {"-f tftel.tel.wterm.tel", "tftel.tel.wterm.tel", "", "00395"},
      {"/f wterm.tel", "wterm.tel", "", "00510"},
      // A value beginning with "/" is a file name, not a switch; a name on
      // the command line is a host path (the tree is the current directory).
      {"-f ./abs/wterm.tel", "abs/wterm.tel", "", "00510"},
      {"", "wterm/wterm.tel", "file sorvidet.telfile c:/wterm/wterm.tel",
       "00510"},
      {"", "LOG/TFTEL.TEL", "file sorvidet.telfile \\LOG\\TFTEL.TEL", "00395"},
      // -f wins over the setting.
      {"-f wterm.tel", "wterm.tel", "file sorvidet.telfile tftel.tel", "00510"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args + " " + c.path);
    Tree tree(kNetworkDef + c.setting + "\r\n");
    const std::string log = TwoColumnLog();
    WriteFile(tree.root / c.path, log);
    CommandResult result = tree.Run(c.args);
    EXPECT_EQ(result.output, kStartEnd);
    EXPECT_EQ(result.exit_code, 0);
    std::vector<std::string> mails = tree.Mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(Parsed(mails[0]), ExpectedMail("06", "19", c.total));
    EXPECT_TRUE(SevenBit(ReadFile(mails[0])));
    EXPECT_EQ(EnvelopeOf(mails[0]), kEnvelope);
    EXPECT_FALSE(tree.WorkFileLeft());
    EXPECT_EQ(ReadFile(tree.root / c.path), log);
  }
}

TEST(SorvidetTest, MonthTotals) {
  const auto wterm = [](const std::string& head, const std::string& charge) {
    return LogLine(head, 35, charge);
  };
  // 20000 lines of 7 make 140000, which tests a long file and a large sum together.
  std::vector<std::string> many(20000, wterm("2026.06.02 10:00", "    7"));
  // The totals probe the width of the sum and of its printed form: 40000 + 30000 = 70000 and a
  // single 65536 would both wrap in 16 bits, and 3 x 99999 = 299997 shows that five digits are a
  // minimum, not a limit. A charge written "120  ", with blanks after the digits, is expected to
  // count as nothing, while a line with a date but no time still counts. On July 1 the 500 of June
  // 30 drops out and 120 remains.
  struct {
    std::string name, japan_time;
    std::vector<std::string> lines;
    std::string month, day, total;
  } cases[] = {
      {"empty log", kJune19, {}, "06", "19", "00000"},
      {"no counted line",
       kJune19,
       {"Date       Time", wterm("2026.05.31 20:00", "  120"),
        wterm("2026.06.19 20:00", "120  ")},
       "06",
       "19",
       "00000"},
      {"past 16 bits",
       kJune19,
       {wterm("2026.06.01 20:00", "40000"), wterm("2026-06-02 20:00", "30000")},
       "06",
       "19",
       "70000"},
      {"one charge of 65536",
       kJune19,
       {wterm("2026.06.03", "65536")},
       "06",
       "19",
       "65536"},
      {"past five digits",
       kJune19,
       {wterm("2026.06.04", "99999"), wterm("2026.06.05", "99999"),
        wterm("2026.06.06", "99999")},
       "06",
       "19",
       "299997"},
      {"many lines", kJune19, many, "06", "19", "140000"},
      {"first day of the month",
       "2026-07-01 12:00:00",
       {wterm("2026.06.30 23:50", "  500"), wterm("2026.07.01 09:00", "  120")},
       "07",
       "01",
       "00120"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tree tree;
    WriteFile(tree.root / "wterm.tel", DosText(c.lines));
    CommandResult result = tree.Run("-f wterm.tel", c.japan_time);
    EXPECT_EQ(result.output, kStartEnd);
    EXPECT_EQ(result.exit_code, 0);
    std::vector<std::string> mails = tree.Mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(Parsed(mails[0]), ExpectedMail(c.month, c.day, c.total));
  }
}

TEST(SorvidetTest, DayOptionsChangeNothing) {
  const std::string setting = "file sorvidet.telfile wterm.tel\r\n";
  // Stays in scope through the loop below, since its mail and envelope are read again for each set
  // of arguments.
  Tree plain(kNetworkDef + setting);
  WriteFile(plain.root / "wterm.tel", TwoColumnLog());
  ASSERT_EQ(plain.Run("").output, kStartEnd);
  std::vector<std::string> expected = plain.Mails();
  ASSERT_EQ(expected.size(), 1u);
  for (const char* args : {"-s 5 -e 10", "-e 10 -s 5", "-s -e", "5 10"}) {
    SCOPED_TRACE(args);
    Tree tree(kNetworkDef + setting);
    WriteFile(tree.root / "wterm.tel", TwoColumnLog());
    CommandResult result = tree.Run(args);
    EXPECT_EQ(result.output, kStartEnd);
    EXPECT_EQ(result.exit_code, 0);
    std::vector<std::string> mails = tree.Mails();
    ASSERT_EQ(mails.size(), 1u);
    // The raw files can be compared byte for byte because the clock stands still and each run
    // starts from a fresh queue.
    EXPECT_EQ(ReadFile(mails[0]), ReadFile(expected[0]));
    EXPECT_EQ(EnvelopeOf(mails[0]), EnvelopeOf(expected[0]));
  }
}

// None of these outputs has the "sorvidet: start" line, so the arguments must be settled before
// the run proper begins. A faulty or informational option ends the run even after a complete "-f
// wterm.tel", yet the exit code stays 0.
TEST(SorvidetTest, OptionsThatEndBeforeTheLog) {
  const std::string version =
      "sorvidet Ver:0.0.3 Copyright (C) 2026 the morvane developers\n";
  const std::string usage =
      "usage: sorvidet [-v] | [-f FileName] | [-s StartDay] [-e EndDay]\n";
  const std::string no_value =
      std::string("sorvidet: -f parameterを指定して下さい."_sj) + "\n";
  struct {
    std::string args, output;
  } cases[] = {
      {"-v", version},
      {"-f wterm.tel -v", version},
      {"-f -v", version},  // the value is visited as an argument too
      {"-v -f", version},
      {"-version", version},
      {"-x", usage},
      {"-F wterm.tel", usage},
      {"-f wterm.tel -F", usage},
      {"-?", usage},
      {"/?", usage},
      {"-", usage},
      {"-f wterm.tel -s 5 -e 10 -d", usage},
      {"-f", no_value},
      {"-f wterm.tel -f", no_value},
      {"-s 5 -f", no_value},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    Tree tree;
    // The log is there and readable, so a missing mail can only be due to the options.
    WriteFile(tree.root / "wterm.tel", TwoColumnLog());
    CommandResult result = tree.Run(c.args);
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(tree.Mails().empty());
    EXPECT_FALSE(tree.WorkFileLeft());
  }
}

// A wrong or absent name is reported between the start and end lines with exit code 0, unlike a
// log that cannot be opened, which stops the run with code 5. The contents of wterm.log are valid,
// which shows that the name alone decides.
TEST(SorvidetTest, NameOfNeitherKind) {
  const std::string message =
      "sorvidet: start\n" +
      std::string(
          "sorvidet: ファイル名は wterm.tel または tftel.tel のみです"_sj) +
      "\nsorvidet: end\n";
  struct {
    std::string args, setting;
  } cases[] = {
      {"-f wterm.log", ""},
      {"-f wterm.te", ""},
      {"", ""},  // no -f and no setting
      {"", "file sorvidet.telfile c:\\log\\calls.log"},
      {"-s 5 -e 10", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args + " " + c.setting);
    Tree tree(kNetworkDef + c.setting + "\r\n");
    WriteFile(tree.root / "wterm.log", TwoColumnLog());
    CommandResult result = tree.Run(c.args);
    EXPECT_EQ(result.output, message);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(tree.Mails().empty());
    EXPECT_FALSE(tree.WorkFileLeft());
  }
}

// The log named on the command line is a host path, whatever MORVANE_ROOT
// says; one that cannot be read is named with the system's reason too.
TEST(SorvidetTest, TheLogNameIsAHostPath) {
  Tree tree;
  ScratchDir outside;
  WriteFile(outside / "wterm.tel", TwoColumnLog());
  CommandResult result = tree.Run("-f " + ShellQuote(outside / "wterm.tel"));
  EXPECT_EQ(result.output, kStartEnd);
  EXPECT_EQ(tree.Mails().size(), 1u);
  const std::string missing = outside / "none/wterm.tel";
  CommandResult failed = tree.Run("-f " + ShellQuote(missing) + " 2>&1");
  const std::string shown = LowerAscii(missing);  // as opened
  EXPECT_EQ(failed.output, "sorvidet: start\nsorvidet: " + shown +
                               std::string(" の入力が出来ません."_sj) +
                               "\nsorvidet: " + shown +
                               ": No such file or directory\n");
  EXPECT_EQ(failed.exit_code, 5);
}

// The run breaks off here: no end line follows the message, and the exit code is 5. The DOS path
// is expected back in lower case.
TEST(SorvidetTest, MissingLog) {
  const std::string suffix(" の入力が出来ません."_sj);
  struct {
    std::string args, shown;
  } cases[] = {
      {"-f wterm.tel", "wterm.tel"},
      {"-f 'C:\\NONE\\WTERM.TEL'", "c:\\none\\wterm.tel"},  // as opened
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    Tree tree;
    CommandResult result = tree.Run(c.args);
    EXPECT_EQ(result.output,
              "sorvidet: start\nsorvidet: " + c.shown + suffix + "\n");
    EXPECT_EQ(result.exit_code, 5);
    EXPECT_TRUE(tree.Mails().empty());
    EXPECT_FALSE(tree.WorkFileLeft());
  }
}

TEST(SorvidetTest, MissingNetworkDef) {
  const std::string first =
      std::string("sorvidet: NETWORK.DEF の所在が確認出来ません."_sj) + "\n";
  for (const char* args : {"-f wterm.tel", ""}) {
    SCOPED_TRACE(args);
    Tree tree("");
    WriteFile(tree.root / "wterm.tel", TwoColumnLog());
    CommandResult result = tree.Run(args);
    // 16 is the length of "sorvidet: start\n"; output after the first message is left unchecked.
    EXPECT_EQ(result.output.substr(0, 16 + first.size()),
              "sorvidet: start\n" + first);
    EXPECT_EQ(result.exit_code, 5);
    EXPECT_TRUE(tree.Mails().empty());
  }
}

TEST(SorvidetTest, NoMailDomainStillEnds) {
  // Gives the spool directory but neither Hostname nor Domainname.
  Tree tree("directory SpoolDir \\spool\r\n");
  WriteFile(tree.root / "wterm.tel", TwoColumnLog());
  CommandResult result = tree.Run("-f wterm.tel");
  EXPECT_EQ(result.output,
            "sorvidet: start\n" +
                std::string("sorvidet: ドメイン名が取得出来ません."_sj) +
                "\nsorvidet: end\n");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(tree.Mails().empty());
  EXPECT_FALSE(tree.WorkFileLeft());
  // No sequence file means the run ended before a queue number was drawn.
  EXPECT_FALSE(PathExists(tree.root / "spool/mqueue/sequence.seq"));
}

// A queue that cannot be written stops the run with the queue file's
// message; the work file goes with it, in TMP or, with TMP unset, in the
// current directory.
TEST(SorvidetTest, StopAtAnUnwritableQueueLeavesNoWorkFile) {
  const struct {
    std::string tmp, work_file;
  } cases[] = {
      {"TMP='\\tmp'", "tmp/sorvidet.000"},
      {"-u TMP", "sorvidet.000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tmp);
    Tree tree;
    std::filesystem::remove_all(tree.root / "spool/mqueue");
    // With a plain file in the directory's place, opening anything beneath it fails for every
    // user, including root, whom permission bits would not stop. Mails is not called in this test,
    // as listing a path that is not a directory would throw.
    WriteFile(tree.root / "spool/mqueue", "a file where the queue should be");
    WriteFile(tree.root / "wterm.tel", TwoColumnLog());
    CommandResult result = tree.Run("-f wterm.tel", kJune19, c.tmp);
    EXPECT_EQ(result.output,
              "sorvidet: start\nsorvidet: \\spool\\mqueue\\2.txt" +
                  std::string(" が書けません."_sj) + "\n");
    EXPECT_EQ(result.exit_code, 5);
    EXPECT_FALSE(PathExists(tree.root / c.work_file));
  }
}

TEST(SorvidetTest, WorkFileIsMadeAfreshEachRun) {
  Tree tree;
  WriteFile(tree.root / "wterm.tel", TwoColumnLog());
  // The leftover has a recipient of its own and is padded with 5000 bytes, so a run that appended
  // to it, or overwrote it without truncating, would show up in the parsed mail.
  WriteFile(tree.root / "tmp/sorvidet.000",
            "To: someone@else.example\r\n\r\nleft from an earlier run\r\n" +
                std::string(5000, 'x'));
  // Both runs share one tree, so the second must queue its mail under a new number instead of
  // replacing the first.
  for (int run = 0; run < 2; ++run) {
    CommandResult result = tree.Run("-f wterm.tel");
    EXPECT_EQ(result.output, kStartEnd);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_FALSE(tree.WorkFileLeft());
  }
  std::vector<std::string> mails = tree.Mails();
  ASSERT_EQ(mails.size(), 2u);
  for (const std::string& mail : mails) {
    EXPECT_EQ(Parsed(mail), ExpectedMail("06", "19", "00510"));
    EXPECT_EQ(EnvelopeOf(mail), kEnvelope);
  }
}

}  // namespace
