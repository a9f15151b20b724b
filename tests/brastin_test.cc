// brastin as a process on scratch trees: the request and message mailboxes
// of the two request users, the request list, the download log, the script
// and the message file, judged byte for byte and, for Japanese text,
// through iconv.

#include <gtest/gtest.h>

#include "tests/brastin_support.h"

namespace {

using namespace brastin_tests;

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

// Two mailboxes whose names begin with the same 8 bytes each keep a backup
// of their own: the second run leaves the first one's copy alone.
TEST_F(BrastinTree, MailboxesAlikeInTheirFirstBytesKeepTheirOwnBackups) {
  const std::string june = Dos(
      {kFrom, "X-Subject: june", "X-Newsgroups: fgal,14", "To: x", "", "j"});
  const std::string july = Dos(
      {kFrom, "X-Subject: july", "X-Newsgroups: fgal,15", "To: x", "", "k"});
  WriteFile(root / "requests-june.txt", june);
  RunOk("-m -f requests-june.txt");
  WriteFile(root / "requests-july.txt", july);
  RunOk("-m -f requests-july.txt");
  EXPECT_EQ(june, Read("requests-june.BAK"));
  EXPECT_EQ(july, Read("requests-july.BAK"));
  EXPECT_FALSE(Has("requests.BAK"));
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

// A reply as kelto queues it names the article it answers; the message
// file is what it is without those headers.
TEST_F(BrastinTree, ReplyThreadHeadersLeaveTheMessageFileAsItWas) {
  const std::string id = "<local.fgal.mes14.001.000.ABC12345@niftyserve.or.jp>";
  std::string files[2];
  for (int threaded = 0; threaded < 2; ++threaded) {
    std::vector<std::string> mail = {kFrom, "X-Subject: Re: test",
                                     "X-Newsgroups: fgal,14,re 001",
                                     "To: kelpa@mypc.mydom"};
    if (threaded) {
      mail.push_back("In-Reply-To: " + id);
      mail.push_back("References: " + id);
    }
    for (const char* line : {"Date: Sun, 15 Jun 94 09:03:07 JST",
                             "Message-Id: <TARO.1@mypc.mydom>", "", "hello"})
      mail.push_back(line);
    WriteFile(Mailbox("kelpa"), Dos(mail));
    std::filesystem::remove(root / "post/morvane.mes");
    RunOk("-m");
    files[threaded] = Read("post/morvane.mes");
  }
  EXPECT_EQ(files[1], files[0]);
  EXPECT_EQ(files[0],
            "Mes: fgal,14,re 001\r\nSubject: Re: test\r\n\r\nhello\r\n/E\r\n");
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

// Without a brastin.downLog setting no script is written, and brastin says
// so on standard error, with where the requests wait; "nul" written in
// NETWORK.DEF is the user's own choice and is not said.
TEST_F(BrastinTree, TheNulDownloadLogWritesNoScript) {
  const std::string missing =
      "brastin: no script written: " + root / "etc/NETWORK.DEF" +
      " has no \"file brastin.downLog\" setting; the download requests wait "
      "in " +
      root / "morvane.spl\n";
  struct Case {
    const char* define;
    bool script;
    std::string errors;
  } cases[] = {
      {"", false, missing},
      {"directory SpoolDir \\spool\r\n", false, missing},
      {"file brastin.downLog nul\r\n", false, ""},
      // Another spelling is the null device too, but not the word that
      // turns the script off: every request is then new with size 0.
      {"file brastin.downLog NUL\r\n", true, ""},
  };
  for (const Case& c : cases) {
    Define(c.define);
    std::filesystem::remove(root / "morvane.spl");
    std::filesystem::remove(root / "post/morvane.sct");
    WriteFile(Mailbox("kelgo"), DownMail({{"1", "0000100"}}));
    CommandResult result = Run("-l");
    EXPECT_EQ(0, result.exit_code) << c.define;
    EXPECT_EQ("brastin: start\nbrastin: end\n", result.output) << c.define;
    EXPECT_EQ(c.errors, Errors()) << c.define;
    EXPECT_EQ(c.script, Has("post/morvane.sct")) << c.define;
    EXPECT_EQ(c.script ? "" : "Down: fgal,lib 3,1\r\n", Read("morvane.spl"));
  }
  // With "nul" the list keeps growing from run to run.
  Define("file brastin.downLog nul\r\n");
  std::filesystem::remove(root / "morvane.spl");
  for (const char* number : {"1", "2"}) {
    WriteFile(Mailbox("kelgo"), DownMail({{number, "0000100"}}));
    RunOk("-l");
  }
  EXPECT_EQ("Down: fgal,lib 3,1\r\nDown: fgal,lib 3,2\r\n",
            Read("morvane.spl"));
  // Without the setting and with no request waiting there is nothing to
  // say.
  Define("");
  std::filesystem::remove(root / "morvane.spl");
  RunOk("-l");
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

// A mail whose header holds an encoded word that cannot be decoded is set
// aside, said on standard error and kept in the backup; the pass goes on
// with the other mails and the exit code is 1. Encoded words in body lines
// and before the first mail are the user's text, written as they stand.
TEST_F(BrastinTree, MailThatCannotBeDecodedIsSetAside) {
  WriteFile(root / "post/morvane.mes", "earlier\r\n");
  const std::string box = Dos(
      {"before =?ISO-2022-JP?B?QUJ?= any mail", kFrom, "X-Subject: ok",
       "X-Newsgroups: fgal,14", "To: x", "", "body one", kFrom,
       "Message-Id: <two@mypc.mydom>", "X-Subject: =?ISO-2022-JP?B?QUJ?=",
       "X-Newsgroups: fgal,14", "To: x", "", "body two",
       // An outsider's article quoted in the user's reply.
       kFrom, "X-Subject: =?ISO-2022-JP?B?UmU6IGE=?=", "X-Newsgroups: fgal,15",
       "To: x", "", "> try =?ISO-2022-JP?B?!!!?= this",
       "> =?ISO-2022-JP?B?GyRCMCEbKEI=?=",
       // The bad word after both X- headers: nothing of the entry is written.
       kFrom, "X-Subject: four", "X-Newsgroups: fgal,16", "To: x",
       "Subject: =?iso-2022-jp?b?!!!?=", "", "body four", kFrom,
       "X-Subject: five", "X-Newsgroups: fgal,17", "To: x", "", "body five"});
  WriteFile(Mailbox("kelpa"), box);
  CommandResult result = Run("-m");
  EXPECT_EQ(1, result.exit_code);
  EXPECT_EQ("brastin: start\nbrastin: end\n", result.output);
  const std::string stays =
      ") set aside: an encoded word in its header "
      "cannot be decoded; it stays in " +
      root / "spool/mail/kelpa.BAK\n";
  EXPECT_EQ("brastin: " + Mailbox("kelpa") +
                ": mail 2 (line 8, Message-Id <two@mypc.mydom>" + stays +
                "brastin: " + Mailbox("kelpa") + ": mail 4 (line 22" + stays,
            Errors());
  EXPECT_EQ(
      "earlier\r\n"
      "Mes: fgal,14\r\nSubject: ok\r\n\r\nbody one\r\n/E\r\n"
      "Mes: fgal,15\r\nSubject: Re: a\r\n\r\n"
      "> try =?ISO-2022-JP?B?!!!?= this\r\n"
      "> =?ISO-2022-JP?B?GyRCMCEbKEI=?=\r\n/E\r\n"
      "Mes: fgal,17\r\nSubject: five\r\n\r\nbody five\r\n/E\r\n",
      Read("post/morvane.mes"));
  EXPECT_EQ(box, Read("spool/mail/kelpa.BAK"));
  EXPECT_FALSE(Has("spool/mail/kelpa.txt"));
  EXPECT_FALSE(Has("morvane.tak"));
}

// A reply's lines reach the message file whole, however long: in ASCII, and
// in ISO-2022-JP converted to Shift-JIS.
TEST_F(BrastinTree, LongReplyLinesAreKeptWhole) {
  std::string jis = "\x1b$B", sjis;
  for (int i = 0; i < 150; ++i) {
    jis += "0!";  // the first kanji of level 1
    sjis += "\x88\x9f";
  }
  jis += "\x1b(B end";
  sjis += " end";
  const std::string ascii(1000, 'a');
  const std::string subject = "Re: " + std::string(300, 's');
  WriteFile(Mailbox("kelpa"),
            Dos({kFrom, "X-Subject: " + subject, "X-Newsgroups: fgal,14",
                 "To: x", "", jis, ascii}));
  RunOk("-m");
  EXPECT_EQ("Mes: fgal,14\r\nSubject: " + subject + "\r\n\r\n" + sjis + "\r\n" +
                ascii + "\r\n/E\r\n",
            Read("post/morvane.mes"));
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
}  // namespace
