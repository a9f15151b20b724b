// brastin as a process on scratch trees: the request and message mailboxes
// of the two request users, the request list, the download log, the script
// and the message file, judged byte for byte and, for Japanese text,
// through iconv.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/sjis.h"
#include "tests/support.h"

namespace {

const std::string kBrastin = MORVANE_BIN_DIR "/brastin";
const std::string kDownLog = "spool/down.log";

// UTF-8 lines, each ended by CR LF.
std::string Dos(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// A "From " line as an mbox writer puts it before each mail.
const std::string kFrom = "From taro@mypc.mydom Sun Jun  5 09:03:07 1994";

// One "Down load Data" mail as kelto writes it, with entries of a
// library list: {number, size} for forum fgal, library 3.
std::string DownMail(
    const std::vector<std::pair<std::string, std::string>>& entries,
    const std::string& date = "Sun, 15 Jun 94 09:03:07 JST") {
  std::vector<std::string> lines = {kFrom,
                                    "Date: " + date,
                                    "From: taro@mypc.mydom",
                                    "Subject: kelto Down load Data",
                                    "To: kelgo@mypc.mydom",
                                    ""};
  for (const auto& [number, size] : entries) {
    lines.push_back("# Title: DATA " + number);
    lines.push_back("# Size : " + size + " BYTE");
    lines.push_back("Down: fgal,lib 3," + number);
  }
  lines.push_back("");
  return Dos(lines);
}

// The mail with one more header line right after its separator line.
std::string WithHeader(const std::string& mail, const std::string& header) {
  const size_t end = mail.find("\r\n") + 2;
  return mail.substr(0, end) + header + "\r\n" + mail.substr(end);
}

// The bytes below 0x20 but TAB, and 0x7F, that are not part of a CR LF.
size_t ControlBytes(const std::string& bytes) {
  size_t count = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      ++i;
      continue;
    }
    if ((c < 0x20 && c != '\t') || c == 0x7F) ++count;
  }
  return count;
}

struct BrastinTree : ::testing::Test {
  ScratchDir root;

  void SetUp() override {
    for (const char* dir : {"etc", "spool/mail", "tmp", "post"})
      std::filesystem::create_directories(root / dir);
    Define("file brastin.downLog \\spool\\down.log\r\n");
  }
  void Define(const std::string& lines) {
    WriteFile(root / "etc/NETWORK.DEF", lines);
  }
  std::string Mailbox(const std::string& user) const {
    return root / ("spool/mail/" + user + ".txt");
  }
  std::string Read(const std::string& name) const {
    return ReadFile(root / name);
  }
  bool Has(const std::string& name) const { return PathExists(root / name); }
  CommandResult Run(const std::string& arguments = "") const {
    // A run that hangs is killed and fails its test.
    return RunCommand(
        "cd " + ShellQuote(root.path) +
        " && MORVANE_ROOT=" + ShellQuote(root.path) +
        " ETC='\\etc' TMP='\\tmp' POST='\\post' timeout -k 5 30 " + kBrastin +
        " " + arguments);
  }
  // Runs and expects a finished run.
  void RunOk(const std::string& arguments = "") const {
    CommandResult result = Run(arguments);
    ASSERT_EQ(0, result.exit_code) << result.output;
    ASSERT_EQ("brastin: start\nbrastin: end\n", result.output);
  }
  // A log line of the mails DownMail writes.
  static std::string LogLine(const std::string& number,
                             const std::string& size) {
    return "94-06-15 09:03:07 mypc.mydom (fgal,lib 3," + number + ") $" + size +
           "\r\n";
  }
};

TEST_F(BrastinTree, OptionMessagesAndExitCodes) {
  struct Case {
    const char* arguments;
    std::string output;
  } cases[] = {
      {"-v", "brastin Ver:0.2.0 Copyright (C) 2026 the morvane developers"},
      {"-?",
       "usage: brastin [-v] | [-l|m] [-u UserName] | [-l|m] [-f "
       "FileName]"},
      {"-x",
       "usage: brastin [-v] | [-l|m] [-u UserName] | [-l|m] [-f "
       "FileName]"},
      {"-L",
       "usage: brastin [-v] | [-l|m] [-u UserName] | [-l|m] [-f "
       "FileName]"},
      {"-l -u", std::string("brastin: -u parameterを指定して下さい."_sj)},
      {"-m -f", std::string("brastin: -f parameterを指定して下さい."_sj)},
      {"-u taro",
       std::string(
           "brastin: -f か -u を指定したならば -l か -m を指定して下さい."_sj)},
      {"-f box.txt",
       std::string(
           "brastin: -f か -u を指定したならば -l か -m を指定して下さい."_sj)},
      // The empty -u is found before the -f without -l or -m.
      {"-f box.txt -u",
       std::string("brastin: -u parameterを指定して下さい."_sj)},
  };
  WriteFile(Mailbox("kelgo"), DownMail({{"12", "0000100"}}));
  for (const Case& c : cases) {
    CommandResult result = Run(c.arguments);
    EXPECT_EQ(0, result.exit_code) << c.arguments;
    EXPECT_EQ(c.output + "\n", result.output) << c.arguments;
  }
  // Nothing was read or written.
  EXPECT_TRUE(PathExists(Mailbox("kelgo")));
  EXPECT_FALSE(Has("morvane.spl"));
}

TEST_F(BrastinTree, EachPassReadsTheMailboxOfItsOptions) {
  struct Case {
    const char* arguments;
    std::vector<std::string> taken;  // mailboxes that become .BAK
  } cases[] = {
      {"", {"spool/mail/kelgo", "spool/mail/kelpa"}},
      {"-l", {"spool/mail/kelgo"}},
      {"-m", {"spool/mail/kelpa"}},
      {"-l -m", {"spool/mail/kelgo"}},
      {"-l -u taro", {"spool/mail/taro"}},
      {"-m -u taro", {"spool/mail/taro"}},
      {"-l -f box.txt", {"box"}},
      {"-m -f box.txt", {"box"}},
      {"-m -f box.txt -u taro", {"box"}},
  };
  const std::vector<std::string> all = {"spool/mail/kelgo", "spool/mail/kelpa",
                                        "spool/mail/taro", "box"};
  for (const Case& c : cases) {
    for (const std::string& box : all) {
      std::filesystem::remove(root / (box + ".BAK"));
      WriteFile(root / (box + ".txt"), DownMail({{"12", "0000100"}}));
    }
    RunOk(c.arguments);
    for (const std::string& box : all) {
      bool taken =
          std::find(c.taken.begin(), c.taken.end(), box) != c.taken.end();
      EXPECT_EQ(taken, Has(box + ".BAK")) << c.arguments << " " << box;
      EXPECT_EQ(!taken, Has(box + ".txt")) << c.arguments << " " << box;
    }
  }
}

TEST_F(BrastinTree, MessageMailboxOfAUserIsTakenOnce) {
  WriteFile(Mailbox("taro"),
            Dos({kFrom, "X-Subject: Re: test", "X-Newsgroups: fgal,14,re 001",
                 "To: kelpa@mypc.mydom", "", "hello"}));
  RunOk("-m -u taro");
  const std::string entry =
      "Mes: fgal,14,re 001\r\nSubject: Re: test\r\n\r\nhello\r\n/E\r\n";
  EXPECT_EQ(entry, Read("post/morvane.mes"));
  EXPECT_TRUE(Has("spool/mail/taro.BAK"));
  EXPECT_FALSE(Has("spool/mail/taro.txt"));
  // A second run finds no mailbox and writes nothing.
  RunOk("-m -u taro");
  EXPECT_EQ(entry, Read("post/morvane.mes"));
}

TEST_F(BrastinTree, RequestLinesWithAndWithoutSizes) {
  WriteFile(Mailbox("kelgo"),
            Dos({"Down: before any mail", kFrom,
                 "Date: Sun, 15 Jun 94 09:03:07 JST", "From: taro@mypc.mydom",
                 "", "# Size : 0001234 BYTE", "Down: fgal,lib 3,12",
                 // A second "Down: " with no size line of its own.
                 "Down: fgal,lib 3,13", "# Size : 12", "Down: fgal,lib 3,14",
                 "# Size : 00005 7 BYTE", "Down: fgal,lib 3,15,FILE.LZH"}));
  Define(
      "file brastin.downLog \\spool\\down.log\r\n"
      "define brastin.MaxdownSize 0\r\n");
  RunOk("-l");
  EXPECT_EQ(LogLine("12", "0001234") + LogLine("14", "12") +
                LogLine("15,FILE.LZH", "00005 7"),
            Read(kDownLog));
  // Limit 0: only the sizes read as 0 are chosen (a blank makes 0 bytes).
  EXPECT_EQ("Down: fgal,lib 3,15,FILE.LZH\r\n", Read("post/morvane.sct"));
  EXPECT_EQ("", Read("morvane.spl"));
}

TEST_F(BrastinTree, DateAndSenderOfTheLogLine) {
  struct Case {
    std::vector<std::string> header;
    std::string log_start;
  } cases[] = {
      {{"Date: Sun, 15 Jun 94 09:03:07 JST", "From: taro@mypc.mydom"},
       "94-06-15 09:03:07 mypc.mydom ("},
      // The package's own one-digit days.
      {{"Date: Sun, 5 Jun 94 09:03:07 JST", "From: taro@mypc.mydom"},
       "94-06-05 09:03:07 mypc.mydom ("},
      {{"Date: Wed, 31 Dec 97 23:59:59 JST", "From: taro"},
       "97-12-31 23:59:59 From: taro ("},
      {{"Date: Sun, 15 Juin 94 09:03:07 JST", "From: a@b@c"},
       "94-00-15 09:03:07 b@c ("},
      // No date and no sender before the request.
      {{}, "  ("},
      {{"From: taro@mypc.mydom"}, " mypc.mydom ("},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = c.header;
    lines.push_back("# Size : 0000001 BYTE");
    lines.push_back("Down: fgal,lib 3,12");
    WriteFile(Mailbox("kelgo"), Dos(lines));
    std::filesystem::remove(root / kDownLog);
    RunOk("-l");
    EXPECT_EQ(c.log_start + "fgal,lib 3,12) $0000001\r\n", Read(kDownLog))
        << c.log_start;
  }
}

TEST_F(BrastinTree, ChoosingWithinTheLimit) {
  struct Case {
    const char* limit;  // the MaxdownSize line, empty for none
    std::vector<std::pair<std::string, std::string>> requests;
    std::string script, list;  // request numbers, blank-separated
  } cases[] = {
      {"", {{"1", "0100000"}, {"2", "0060000"}, {"3", "0030000"}}, "1", "2 3"},
      {"150000", {{"1", "0100000"}, {"2", "0050000"}}, "1 2", ""},
      {"150000", {{"1", "0150001"}, {"2", "0000010"}}, "2", ""},
      {"150000", {{"1", "0150000"}}, "1", ""},
      {"20k",
       {{"1", "0000000"}, {"2", "0000001"}, {"3", "0000000"}},
       "1 3",
       ""},
  };
  for (const Case& c : cases) {
    std::string def = "file brastin.downLog \\spool\\down.log\r\n";
    if (*c.limit)
      def += std::string("define brastin.MaxdownSize ") + c.limit + "\r\n";
    Define(def);
    for (const char* name :
         {"morvane.spl", "post/morvane.sct", "spool/down.log"})
      std::filesystem::remove(root / name);
    std::vector<std::string> lines = {kFrom,
                                      "Date: Sun, 15 Jun 94 09:03:07 JST",
                                      "From: taro@mypc.mydom", ""};
    for (const auto& [number, size] : c.requests) {
      lines.push_back("# Size : " + size);
      lines.push_back("Down: fgal,lib 3," + number);
    }
    WriteFile(Mailbox("kelgo"), Dos(lines));
    RunOk("-l");
    auto requests = [](const std::string& numbers) {
      std::string bytes;
      size_t at = 0;
      while (at < numbers.size()) {
        size_t blank = numbers.find(' ', at);
        if (blank == std::string::npos) blank = numbers.size();
        bytes += "Down: fgal,lib 3," + numbers.substr(at, blank - at) + "\r\n";
        at = blank + 1;
      }
      return bytes;
    };
    EXPECT_EQ(requests(c.script), Read("post/morvane.sct")) << c.limit;
    EXPECT_EQ(requests(c.list), Read("morvane.spl")) << c.limit;
  }
}

TEST_F(BrastinTree, KeptRequestsComeFirstAndRepeatedOnesAreDropped) {
  WriteFile(Mailbox("kelgo"), DownMail({{"1", "0100000"}, {"2", "0060000"}}));
  RunOk("-l");
  EXPECT_EQ("Down: fgal,lib 3,1\r\n", Read("post/morvane.sct"));
  EXPECT_EQ("Down: fgal,lib 3,2\r\n", Read("morvane.spl"));
  // The backup holds the whole list as it was before the rebuild.
  EXPECT_EQ("Down: fgal,lib 3,1\r\nDown: fgal,lib 3,2\r\n",
            Read("morvane.BAK"));

  // The next mail asks for item 1 again (with a file name), and for item
  // 12, which item 1 must not be counted for.
  WriteFile(Mailbox("kelgo"),
            DownMail({{"1,AGAIN.LZH", "0000500"}, {"12", "0000700"}},
                     "Mon, 16 Jun 94 10:00:00 JST"));
  RunOk("-l");
  EXPECT_EQ("Down: fgal,lib 3,2\r\nDown: fgal,lib 3,12\r\n",
            Read("post/morvane.sct"));
  EXPECT_EQ("", Read("morvane.spl"));
  EXPECT_EQ(
      "Down: fgal,lib 3,2\r\nDown: fgal,lib 3,1,AGAIN.LZH\r\n"
      "Down: fgal,lib 3,12\r\n",
      Read("morvane.BAK"));
  const std::string log = Read(kDownLog);
  EXPECT_EQ(4, std::count(log.begin(), log.end(), '\n'));

  // A run that chooses nothing leaves no script, although one was there;
  // it deletes the older backup first.
  RunOk("-l");
  EXPECT_FALSE(Has("post/morvane.sct"));
  EXPECT_EQ("", Read("morvane.BAK"));
  // A run whose request list is missing leaves the script in place.
  WriteFile(root / "post/morvane.sct", "old\r\n");
  std::filesystem::remove(root / "morvane.spl");
  RunOk("-l");
  EXPECT_EQ("old\r\n", Read("post/morvane.sct"));
  EXPECT_FALSE(Has("morvane.BAK"));
  EXPECT_FALSE(Has("tmp/brastin.wk"));
}

TEST_F(BrastinTree, TheNulDownloadLogWritesNoScript) {
  struct Case {
    const char* define;
    bool script;
  } cases[] = {
      {"", false},
      {"file brastin.downLog nul\r\n", false},
      // Another spelling is the null device too, but not the word that
      // turns the script off: every request is then new with size 0.
      {"file brastin.downLog NUL\r\n", true},
  };
  for (const Case& c : cases) {
    Define(c.define);
    std::filesystem::remove(root / "morvane.spl");
    std::filesystem::remove(root / "post/morvane.sct");
    WriteFile(Mailbox("kelgo"), DownMail({{"1", "0000100"}}));
    RunOk("-l");
    EXPECT_EQ(c.script, Has("post/morvane.sct")) << c.define;
    EXPECT_EQ(c.script ? "" : "Down: fgal,lib 3,1\r\n", Read("morvane.spl"));
  }
  // With "nul" the list keeps growing from run to run.
  Define("");
  std::filesystem::remove(root / "morvane.spl");
  for (const char* number : {"1", "2"}) {
    WriteFile(Mailbox("kelgo"), DownMail({{number, "0000100"}}));
    RunOk("-l");
  }
  EXPECT_EQ("Down: fgal,lib 3,1\r\nDown: fgal,lib 3,2\r\n",
            Read("morvane.spl"));
}

// A request list and a log edited by hand, with sizes past seven digits:
// two sizes that add up past 32 bits do not wrap round to fit a large limit
// together, and the requests after them wait.
TEST_F(BrastinTree, LargeSizesInAHandMadeLog) {
  Define(
      "file brastin.downLog \\spool\\down.log\r\n"
      "define brastin.MaxdownSize 2000000000\r\n");
  WriteFile(root / "morvane.spl",
            "Down: a,lib 1,1\r\nDown: a,lib 1,2\r\nDown: a,lib 1,3\r\n"
            "Down: a,lib 1,4\r\n");
  WriteFile(root / kDownLog,
            "x (a,lib 1,1) $1500000000\r\nx (a,lib 1,2) $1500000000\r\n"
            "x (a,lib 1,3) $99999999999\r\n");
  RunOk("-l");
  EXPECT_EQ("Down: a,lib 1,1\r\n", Read("post/morvane.sct"));
  EXPECT_EQ("Down: a,lib 1,2\r\nDown: a,lib 1,3\r\nDown: a,lib 1,4\r\n",
            Read("morvane.spl"));
}

TEST_F(BrastinTree, SpoolDirectoriesFromNetworkDef) {
  std::filesystem::create_directories(root / "work/mail");
  Define(
      "directory brastin.SpoolDir \\work\r\n"
      "directory SpoolDir \\spool\r\n"
      "file brastin.downLog \\work\\down.log\r\n");
  WriteFile(root / "work/mail/kelgo.txt", DownMail({{"1", "0000100"}}));
  RunOk("-l");
  // The first line whose key holds SpoolDir is brastin's.
  EXPECT_TRUE(Has("work/mail/kelgo.BAK"));
  EXPECT_TRUE(Has("work/morvane.BAK"));
  EXPECT_EQ("Down: fgal,lib 3,1\r\n", Read("post/morvane.sct"));
}

TEST_F(BrastinTree, SameUserForBothPasses) {
  Define(
      "file brastin.downLog \\spool\\down.log\r\n"
      "file kelto.DownUserfile taro\r\nfile kelto.UpUserfile taro\r\n");
  WriteFile(Mailbox("taro"), DownMail({{"1", "0000100"}}));
  RunOk();
  EXPECT_TRUE(Has("spool/mail/taro.BAK"));
  EXPECT_FALSE(Has("post/morvane.mes"));
}

TEST_F(BrastinTree, MessageEntriesOfTwoRuns) {
  const std::string box = Dos({
      "preamble line",
      kFrom,
      "X-Subject: Re: test",
      "X-Newsgroups: fgal,14,re 001",
      "To: kelpa@mypc.mydom",
      "Subject: kelto Up load Data",
      "",
      "first body",
      // Passes the four tests: a new mail begins here.
      "From the desk of a@b.c, Mon 5 Jun 09:00 sharp",
      "X-Newsgroups: fgal,15",
      "X-Subject: new one",
      "Subject: kelto Up load Data",
      "",
      ">From here on, quoted",
      "second body",
      kFrom,
      "Subject: no X- headers",
      "",
      "third body",
  });
  WriteFile(Mailbox("kelpa"), box);
  RunOk("-m");
  const std::string run =
      "Mes: fgal,14,re 001\r\nSubject: Re: test\r\n\r\nfirst body\r\n/E\r\n"
      "Mes: fgal,15\r\nSubject: new one\r\n\r\n>From here on, quoted\r\n"
      "second body\r\n\r\nthird body\r\n/E\r\n";
  EXPECT_EQ(run, Read("post/morvane.mes"));
  EXPECT_EQ(box, Read("spool/mail/kelpa.BAK"));
  WriteFile(Mailbox("kelpa"), box);
  RunOk("-m");
  EXPECT_EQ(run + run, Read("post/morvane.mes"));
}

TEST_F(BrastinTree, EmptyMessageMailboxIsConsumed) {
  WriteFile(Mailbox("kelpa"), "");
  RunOk("-m");
  EXPECT_EQ("", Read("post/morvane.mes"));
  EXPECT_TRUE(Has("spool/mail/kelpa.BAK"));
  // A missing one touches nothing.
  std::filesystem::remove(root / "post/morvane.mes");
  RunOk("-m");
  EXPECT_FALSE(Has("post/morvane.mes"));
}

// Mails written by Python's mailbox and email packages (an mbox writer
// and a mail writer that are not ours), with DOS line ends as the local
// mail system keeps its mailboxes.
TEST_F(BrastinTree, MailboxOfAnMboxWriterInIso2022Jp) {
  const std::string script = R"PY(
import mailbox, sys, time
from email.mime.text import MIMEText
from email.header import Header
box = mailbox.mbox(sys.argv[1])
def mail(subject, groups, body, from_line):
    m = MIMEText(body, 'plain', 'iso-2022-jp')
    m['X-Subject'] = Header(subject, 'iso-2022-jp')
    m['X-Newsgroups'] = groups
    m['To'] = 'kelpa@mypc.mydom'
    m['Subject'] = 'kelto Up load Data'
    msg = mailbox.mboxMessage(m)
    msg.set_from(*from_line)
    box.add(msg)
mail('Re: 日本語の件名', 'fgal,14,re 001',
     'こんにちは、漢字の本文。\nFrom the start of a line\n', 
     ('taro@mypc.mydom', time.strptime('1994-06-05 09:03:07', '%Y-%m-%d %H:%M:%S')))
mail('かな', 'fgal,15', 'ふたつめ\n',
     ('taro@mypc.mydom Sun Jun  5 09:03:07 JST 1994',))
mail('zone', 'fgal,16', 'three\n',
     ('taro@mypc.mydom Sun Jun  5 09:03:07 1994 +0900',))
box.flush()
)PY";
  WriteFile(root / "write_mbox.py", script);
  const std::string unix_box = root / "unix.mbox";
  CommandResult made =
      RunCommand("python3 " + ShellQuote(root / "write_mbox.py") + " " +
                 ShellQuote(unix_box));
  ASSERT_EQ(0, made.exit_code) << made.output;
  std::string dos;
  for (char c : ReadFile(unix_box)) {
    if (c == '\n') dos += '\r';
    dos += c;
  }
  ASSERT_NE(std::string::npos, dos.find("\r\n>From the start"));
  ASSERT_NE(std::string::npos, dos.find("=?iso-2022-jp?b?"));
  WriteFile(Mailbox("kelpa"), dos);
  RunOk("-m");
  const std::string utf8 = RunCommand("iconv -f CP932 -t UTF-8 " +
                                      ShellQuote(root / "post/morvane.mes"))
                               .output;
  EXPECT_EQ(
      "Mes: fgal,14,re 001\r\nSubject: Re: 日本語の件名\r\n\r\n"
      "こんにちは、漢字の本文。\r\n>From the start of a line\r\n\r\n/E\r\n"
      "Mes: fgal,15\r\nSubject: かな\r\n\r\nふたつめ\r\n\r\n/E\r\n"
      "Mes: fgal,16\r\nSubject: zone\r\n\r\nthree\r\n\r\n/E\r\n",
      utf8);
}

// A malformed encoded word stops the message pass before it appends
// anything: the message file is as it was and the mailbox is read again.
TEST_F(BrastinTree, MalformedEncodedWordAppendsNothing) {
  WriteFile(root / "post/morvane.mes", "earlier\r\n");
  const std::string box = Dos(
      {kFrom, "X-Subject: ok", "X-Newsgroups: fgal,14", "To: x", "", "body one",
       kFrom, "X-Subject: =?ISO-2022-JP?B?QUJ?=", "X-Newsgroups: fgal,14",
       "To: x", "", "body two"});
  WriteFile(Mailbox("kelpa"), box);
  CommandResult result = Run("-m");
  EXPECT_EQ(1, result.exit_code);
  EXPECT_EQ("brastin: start\nMIME Decode ERROR\n", result.output);
  EXPECT_EQ("earlier\r\n", Read("post/morvane.mes"));
  EXPECT_EQ(box, ReadFile(Mailbox("kelpa")));
  EXPECT_FALSE(Has("morvane.tak"));
}

TEST_F(BrastinTree, FileFailuresStopWithTheirMessage) {
  // The message file is a directory: it can neither be appended to nor
  // created, and the mailbox stays where it is.
  std::filesystem::create_directories(root / "post/morvane.mes");
  WriteFile(Mailbox("kelpa"), Dos({kFrom, "", "body"}));
  CommandResult result = Run("-m");
  EXPECT_EQ(5, result.exit_code);
  EXPECT_EQ("brastin: start\nbrastin: \\post\\morvane.mes" +
                std::string(" が書けません."_sj) + "\n",
            result.output);
  EXPECT_TRUE(PathExists(Mailbox("kelpa")));
  EXPECT_FALSE(Has("morvane.tak"));
}

// A run stopped at any step of a take is finished by the next run: every
// request reaches the list and the log once.
TEST_F(BrastinTree, StoppedTakeIsFinishedOnce) {
  const std::string mail = DownMail({{"1", "0000100"}, {"2", "0000200"}});
  const std::string list = "Down: fgal,lib 3,1\r\nDown: fgal,lib 3,2\r\n";
  const std::string log = LogLine("1", "0000100") + LogLine("2", "0000200");
  // The backup cannot be made while a directory bears its name: the run
  // stops after the appends, with the mailbox under its taking name.
  WriteFile(Mailbox("kelgo"), mail);
  std::filesystem::create_directories(root / "spool/mail/kelgo.BAK");
  CommandResult result = Run("-l");
  EXPECT_EQ(5, result.exit_code);
  EXPECT_EQ("brastin: start\nbrastin: " +
                std::string("\\spool\\mail\\kelgo.BAK の変更が出来ません."_sj) +
                "\n",
            result.output);
  EXPECT_TRUE(Has("spool/mail/kelgo.TAK"));
  EXPECT_TRUE(Has("morvane.tak"));
  EXPECT_EQ(log, Read(kDownLog));
  // New mail arrives meanwhile; the next run finishes the stopped take
  // without appending it again, then takes the new mailbox.
  std::filesystem::remove(root / "spool/mail/kelgo.BAK");
  WriteFile(Mailbox("kelgo"), DownMail({{"3", "0000300"}}));
  RunOk("-l");
  EXPECT_EQ(log + LogLine("3", "0000300"), Read(kDownLog));
  EXPECT_EQ(list + "Down: fgal,lib 3,3\r\n", Read("post/morvane.sct"));
  EXPECT_FALSE(Has("spool/mail/kelgo.TAK"));
  EXPECT_FALSE(Has("morvane.tak"));

  // The states a stop leaves between the other steps, made by hand: the
  // outputs hold {list, log} bytes of the take, the record and the taking
  // copy are there or not.
  struct Case {
    const char* step;
    size_t list_bytes, log_bytes;
    bool record, taking;
  } cases[] = {
      {"record written, mailbox not yet renamed", 0, 0, true, false},
      {"renamed, nothing appended", 0, 0, true, true},
      {"stopped in the middle of a log line", 0, 30, true, true},
      {"list and log appended", list.size(), log.size(), true, true},
      {"backup made, record left", list.size(), log.size(), true, false},
  };
  for (const Case& c : cases) {
    for (const char* name :
         {"morvane.spl", "spool/down.log", "post/morvane.sct", "morvane.tak",
          "spool/mail/kelgo.TAK", "spool/mail/kelgo.BAK",
          "spool/mail/kelgo.txt"})
      std::filesystem::remove(root / name);
    WriteFile(root / "morvane.spl",
              "Down: kept,lib 1,1\r\n" + list.substr(0, c.list_bytes));
    WriteFile(root / kDownLog,
              "94-06-01 00:00:00 x (kept,lib 1,1) $0000001\r\n" +
                  log.substr(0, c.log_bytes));
    if (c.record)
      WriteFile(root / "morvane.tak",
                "Down\r\n\\spool\\mail\\kelgo.txt\r\n20 \\morvane.spl\r\n"
                "45 \\spool\\down.log\r\n");
    WriteFile(root / (c.taking ? "spool/mail/kelgo.TAK"
                               : (c.list_bytes ? "spool/mail/kelgo.BAK"
                                               : "spool/mail/kelgo.txt")),
              mail);
    RunOk("-l");
    EXPECT_EQ("Down: kept,lib 1,1\r\n" + list, Read("post/morvane.sct"))
        << c.step;
    EXPECT_EQ("94-06-01 00:00:00 x (kept,lib 1,1) $0000001\r\n" + log,
              Read(kDownLog))
        << c.step;
    EXPECT_EQ(mail, Read("spool/mail/kelgo.BAK")) << c.step;
    EXPECT_FALSE(Has("morvane.tak")) << c.step;
    EXPECT_FALSE(Has("spool/mail/kelgo.TAK")) << c.step;
  }
}

TEST_F(BrastinTree, StoppedMessageTakeIsFinishedOnce) {
  const std::string box = Dos(
      {kFrom, "X-Subject: s", "X-Newsgroups: fgal,14", "To: x", "", "body"});
  const std::string entry = "Mes: fgal,14\r\nSubject: s\r\n\r\nbody\r\n/E\r\n";
  for (size_t written : {size_t{0}, size_t{7}, entry.size()}) {
    WriteFile(root / "post/morvane.mes", "old\r\n" + entry.substr(0, written));
    WriteFile(root / "morvane.tak",
              "Mes\r\n\\spool\\mail\\kelpa.txt\r\n5 \\post\\morvane.mes\r\n");
    WriteFile(root / "spool/mail/kelpa.TAK", box);
    RunOk("-l");  // finished whatever the options
    EXPECT_EQ("old\r\n" + entry, Read("post/morvane.mes")) << written;
    EXPECT_EQ(box, Read("spool/mail/kelpa.BAK"));
    EXPECT_FALSE(Has("spool/mail/kelpa.TAK"));
  }
  // A record damaged from outside still has its mailbox taken.
  WriteFile(root / "morvane.tak", "Mes\r\n\\spool\\mail\\kelpa.txt\r\n");
  WriteFile(root / "spool/mail/kelpa.TAK", box);
  RunOk("-l");
  EXPECT_EQ("old\r\n" + entry + entry, Read("post/morvane.mes"));
  EXPECT_FALSE(Has("morvane.tak"));
}

TEST_F(BrastinTree, StoppedRebuildKeepsTheRequests) {
  WriteFile(Mailbox("kelgo"), DownMail({{"1", "0100000"}, {"2", "0060000"}}));
  RunOk("-l");
  // Stopped after the old list went and before the new one took its name.
  std::filesystem::rename(root / "morvane.spl", root / "morvane.new");
  RunOk("-l");
  EXPECT_EQ("Down: fgal,lib 3,2\r\n", Read("post/morvane.sct"));
  EXPECT_FALSE(Has("morvane.new"));
  // Stopped while the new list was being written: the old one holds all.
  WriteFile(root / "morvane.spl", "Down: fgal,lib 3,9\r\n");
  WriteFile(root / "morvane.new", "Down: fgal,li");
  RunOk("-l");
  EXPECT_EQ("Down: fgal,lib 3,9\r\n", Read("post/morvane.sct"));
  EXPECT_FALSE(Has("morvane.new"));
}

TEST_F(BrastinTree, BadInputEndsCleanly) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  struct Case {
    const char* name;
    std::string box;
  } cases[] = {
      {"any bytes", bytes + bytes},
      {"long lines", std::string(5000, 'D') + "\r\n# Size : 0000001\r\n" +
                         "Down: " + std::string(4000, 'x') + "\r\n"},
      {"no line end", "# Size : 0000001\r\nDown: fgal,lib 3,1"},
      {"no separator", "X-Subject: a\r\nX-Newsgroups: b\r\nTo: c\r\n\r\nd"},
  };
  for (const Case& c : cases) {
    WriteFile(Mailbox("kelgo"), c.box);
    WriteFile(Mailbox("kelpa"), c.box);
    WriteFile(root / kDownLog, bytes + "\r\n" + bytes);
    WriteFile(root / "morvane.spl", bytes + "\r\nDown: \r\nDown\r\n");
    CommandResult result = Run();
    EXPECT_EQ(0, result.exit_code) << c.name << result.output;
    EXPECT_TRUE(Has("spool/mail/kelgo.BAK")) << c.name;
    EXPECT_TRUE(Has("spool/mail/kelpa.BAK")) << c.name;
  }
}

// The queue runner hands a mail on again after it was killed: the second
// copy, under a separator line of its own, is the same mail and is taken
// once. A mail without a Message-Id, or one that differs in a byte, is taken
// each time.
TEST_F(BrastinTree, MailDeliveredTwiceIsTakenOnce) {
  const std::string later = "From taro@mypc.mydom Mon Jun  6 10:00:00 1994";
  auto again = [&](const std::string& mail) {
    return later + mail.substr(kFrom.size());
  };
  const std::string once =
      WithHeader(DownMail({{"1", "0000100"}}), "Message-Id: <1@mypc.mydom>");
  const std::string no_id = DownMail({{"2", "0000200"}});
  const std::string down_box =
      once + again(once) + no_id + again(no_id) +
      WithHeader(DownMail({{"3", "0000300"}}), "Message-ID: <3@mypc.mydom>") +
      WithHeader(DownMail({{"4", "0000400"}}), "Message-ID: <3@mypc.mydom>");
  WriteFile(Mailbox("kelgo"), down_box);

  auto reply = [](const std::string& subject, const std::string& id) {
    std::vector<std::string> lines = {kFrom};
    if (!id.empty()) lines.push_back("Message-Id: " + id);
    for (const char* line : {"X-Newsgroups: fgal,14,re 001",
                             "To: kelpa@mypc.mydom", "", "the reply", ""})
      lines.push_back(line);
    lines.insert(lines.begin() + 1, "X-Subject: " + subject);
    return Dos(lines);
  };
  const std::string up_box = reply("Re: a", "<r1@mypc.mydom>") +
                             again(reply("Re: a", "<r1@mypc.mydom>")) +
                             reply("Re: b", "") + again(reply("Re: b", "")) +
                             again(reply("Re: c", "<r1@mypc.mydom>"));
  WriteFile(Mailbox("kelpa"), up_box);
  RunOk();

  // Request 1 is asked for once; request 2 came twice and counts as asked
  // for again.
  EXPECT_EQ(LogLine("1", "0000100") + LogLine("2", "0000200") +
                LogLine("2", "0000200") + LogLine("3", "0000300") +
                LogLine("4", "0000400"),
            Read(kDownLog));
  EXPECT_EQ(
      "Down: fgal,lib 3,1\r\nDown: fgal,lib 3,3\r\nDown: fgal,lib 3,4\r\n",
      Read("post/morvane.sct"));
  auto entry = [](const std::string& subject) {
    return "Mes: fgal,14,re 001\r\nSubject: " + subject +
           "\r\n\r\nthe reply\r\n\r\n";
  };
  EXPECT_EQ(entry("Re: a") + "/E\r\n" + entry("Re: b") + "/E\r\n" +
                entry("Re: b") + "/E\r\n" + entry("Re: c") + "/E\r\n",
            Read("post/morvane.mes"));
  // Both copies stay in the backups.
  EXPECT_EQ(down_box, Read("spool/mail/kelgo.BAK"));
  EXPECT_EQ(up_box, Read("spool/mail/kelpa.BAK"));
}

// Mailboxes are mail that others wrote: 0x1A in a body is a byte like any
// other, and the mails after it are taken as well.
TEST_F(BrastinTree, ControlZInAMailIsAnOrdinaryByte) {
  const std::string down_box =
      Dos({kFrom, "Date: Sun, 15 Jun 94 09:03:07 JST", "From: taro@mypc.mydom",
           "", "text \x1a more", "# Size : 0000100 BYTE",
           "Down: fgal,lib 3,1"}) +
      DownMail({{"2", "0000200"}});
  const std::string up_box =
      Dos({kFrom, "X-Subject: s", "X-Newsgroups: fgal,14", "To: x", "",
           "one \x1a two", "three"}) +
      Dos({kFrom, "X-Subject: t", "X-Newsgroups: fgal,15", "To: x", "",
           "four"});
  WriteFile(Mailbox("kelgo"), down_box);
  WriteFile(Mailbox("kelpa"), up_box);
  RunOk();
  EXPECT_EQ("Down: fgal,lib 3,1\r\nDown: fgal,lib 3,2\r\n",
            Read("post/morvane.sct"));
  EXPECT_EQ(LogLine("1", "0000100") + LogLine("2", "0000200"), Read(kDownLog));
  EXPECT_EQ(
      "Mes: fgal,14\r\nSubject: s\r\n\r\none ? two\r\nthree\r\n/E\r\n"
      "Mes: fgal,15\r\nSubject: t\r\n\r\nfour\r\n/E\r\n",
      Read("post/morvane.mes"));
  EXPECT_EQ(down_box, Read("spool/mail/kelgo.BAK"));
  EXPECT_EQ(up_box, Read("spool/mail/kelpa.BAK"));
}

// A FIFO, a link or a directory in place of a mailbox is neither read (the
// run does not wait on it) nor moved: brastin says so, goes on with the
// other pass and ends with exit code 5.
TEST_F(BrastinTree, MailboxThatIsNoPlainFileIsLeftInPlace) {
  const std::string refused =
      std::string(" は通常のファイルとして読めないので取り込みません."_sj);
  const std::string reply = Dos(
      {kFrom, "X-Subject: s", "X-Newsgroups: fgal,14", "To: x", "", "body"});
  const std::string entry = "Mes: fgal,14\r\nSubject: s\r\n\r\nbody\r\n/E\r\n";
  enum Kind { kFifo, kLink, kDanglingLink, kDirectory };
  struct Case {
    const char* arguments;
    const char* odd;  // what stands in place of a mailbox
    Kind kind;
    const char* shown;  // its name in the message
    const char* script;
    bool entry;  // the message mailbox was taken
  } cases[] = {
      {"", "spool/mail/kelgo.txt", kFifo, "\\spool\\mail\\kelgo.txt",
       "Down: fgal,lib 3,9\r\n", true},
      {"", "spool/mail/kelpa.txt", kLink, "\\spool\\mail\\kelpa.txt",
       "Down: fgal,lib 3,9\r\nDown: fgal,lib 3,1\r\n", false},
      {"-m", "spool/mail/kelpa.txt", kDanglingLink, "\\spool\\mail\\kelpa.txt",
       "", false},
      {"-m", "spool/mail/kelpa.txt", kFifo, "\\spool\\mail\\kelpa.txt", "",
       false},
      {"-l -f box.txt", "box.txt", kDirectory, "box.txt",
       "Down: fgal,lib 3,9\r\n", false},
      {"-l -f box.txt", "box.txt", kFifo, "box.txt", "Down: fgal,lib 3,9\r\n",
       false},
  };
  for (const Case& c : cases) {
    for (const char* name :
         {"spool/mail/kelgo.txt", "spool/mail/kelpa.txt",
          "spool/mail/kelgo.BAK", "spool/mail/kelpa.BAK", "box.txt", "box.BAK",
          "post/morvane.sct", "post/morvane.mes"})
      std::filesystem::remove(root / name);
    WriteFile(Mailbox("kelgo"), DownMail({{"1", "0000100"}}));
    WriteFile(Mailbox("kelpa"), reply);
    WriteFile(root / "elsewhere.txt", reply);
    // A request kept from an earlier run.
    WriteFile(root / "morvane.spl", "Down: fgal,lib 3,9\r\n");
    WriteFile(root / kDownLog, LogLine("9", "0000009"));
    const std::string odd = root / c.odd;
    std::filesystem::remove(odd);
    switch (c.kind) {
      case kFifo:
        ASSERT_EQ(0, mkfifo(odd.c_str(), 0600));
        break;
      case kLink:
        std::filesystem::create_symlink(root / "elsewhere.txt", odd);
        break;
      case kDanglingLink:
        std::filesystem::create_symlink(root / "nowhere.txt", odd);
        break;
      case kDirectory:
        std::filesystem::create_directory(odd);
        break;
    }
    CommandResult result = Run(c.arguments);
    EXPECT_EQ(5, result.exit_code) << c.arguments << " " << c.odd;
    EXPECT_EQ("brastin: start\nbrastin: " + std::string(c.shown) + refused +
                  "\nbrastin: end\n",
              result.output)
        << c.odd;
    struct stat st;
    ASSERT_EQ(0, lstat(odd.c_str(), &st)) << c.odd;
    const bool kept = c.kind == kFifo        ? S_ISFIFO(st.st_mode)
                      : c.kind == kDirectory ? S_ISDIR(st.st_mode)
                                             : S_ISLNK(st.st_mode);
    EXPECT_TRUE(kept) << c.odd;
    const std::string odd_backup =
        odd.substr(0, odd.size() - 3) + "BAK";  // its backup name
    EXPECT_FALSE(PathExists(odd_backup)) << c.odd;
    EXPECT_EQ(reply, Read("elsewhere.txt"));
    EXPECT_EQ(c.script, Read("post/morvane.sct")) << c.odd;
    EXPECT_EQ(c.entry ? entry : "", Read("post/morvane.mes")) << c.odd;
    EXPECT_FALSE(Has("morvane.tak")) << c.odd;
  }

  // The taking copy that a stopped run left is read under the same rule:
  // the run stops and keeps it with its record.
  const std::string record =
      "Down\r\n\\spool\\mail\\kelgo.txt\r\n20 \\morvane.spl\r\n"
      "45 \\spool\\down.log\r\n";
  WriteFile(root / "morvane.tak", record);
  std::filesystem::create_symlink(root / "elsewhere.txt",
                                  root / "spool/mail/kelgo.TAK");
  CommandResult result = Run("-l");
  EXPECT_EQ(5, result.exit_code);
  EXPECT_EQ(
      "brastin: start\nbrastin: \\spool\\mail\\kelgo.TAK" + refused + "\n",
      result.output);
  EXPECT_TRUE(std::filesystem::is_symlink(root / "spool/mail/kelgo.TAK"));
  EXPECT_EQ(record, Read("morvane.tak"));
  EXPECT_EQ(reply, Read("elsewhere.txt"));
}

// Mail lines that would end a line early or reach a screen: CR and LF
// inside a line (raw, or out of an encoded word), ESC, 0x1A and DEL. Each
// stands as "?" in what brastin writes, so the message file holds no line
// beginning "Mes: " but the entry's own.
TEST_F(BrastinTree, MailCannotSmuggleLinesOrControls) {
  WriteFile(Mailbox("kelpa"),
            kFrom +
                "\r\n"
                // "Re: x", CR LF, "Mes: evilforum,9,re 2"
                "X-Subject: =?ISO-2022-JP?B?"
                "UmU6IHgNCk1lczogZXZpbGZvcnVtLDkscmUgMg==?=\r\n"
                "X-Newsgroups: fgal,14,re 001\r\n"
                "To: kelpa@mypc.mydom\r\n"
                "\r\n"
                // "hello", CR, "Mes: evilforum,9,re 1"
                "=?ISO-2022-JP?B?aGVsbG8NTWVzOiBldmlsZm9ydW0sOSxyZSAx?=\r\n"
                // a bare CR inside a line of the mailbox is a byte of it
                "raw\rMes: evilforum,9,re 3\r\n"
                "\x1b[2J\x1a\x7f\ttab\x01\r\n");
  WriteFile(
      Mailbox("kelgo"),
      Dos({kFrom, "Date: Sun, 15 Jun 94 09:03:07 JST",
           "From: taro@mypc.mydom\x1b]0;x\x07", "", "# Size : 0000100 BYTE",
           "Down: fgal,lib 3,1\rDown: evil,lib 1,1\x1b[2J"}));
  // A request list that an earlier run left with a control byte in it.
  WriteFile(root / "morvane.spl", "Down: kept,lib 1,1\x1b[m\r\n");
  WriteFile(root / kDownLog, "x (kept,lib 1,1\x1b[m) $0000001\r\n");
  RunOk();
  EXPECT_EQ(
      "Mes: fgal,14,re 001\r\nSubject: Re: x??Mes: evilforum,9,re 2\r\n\r\n"
      "hello?Mes: evilforum,9,re 1\r\nraw?Mes: evilforum,9,re 3\r\n"
      "[2J??\ttab?\r\n/E\r\n",
      Read("post/morvane.mes"));
  EXPECT_EQ(
      "x (kept,lib 1,1\x1b[m) $0000001\r\n"
      "94-06-15 09:03:07 mypc.mydom?]0;x? (fgal,lib 3,1?Down: evil,lib "
      "1,1?[2J) $0000100\r\n",
      Read(kDownLog));
  EXPECT_EQ(
      "Down: kept,lib 1,1?[m\r\nDown: fgal,lib 3,1?Down: evil,lib 1,1?[2J\r\n",
      Read("post/morvane.sct"));
  // The list took the request as it went into the script.
  EXPECT_EQ(
      "Down: kept,lib 1,1\x1b[m\r\nDown: fgal,lib 3,1?Down: evil,lib "
      "1,1?[2J\r\n",
      Read("morvane.BAK"));
  for (const char* name : {"post/morvane.mes", "post/morvane.sct"})
    EXPECT_EQ(0u, ControlBytes(Read(name))) << name << ": " << Hex(Read(name));
}

}  // namespace
