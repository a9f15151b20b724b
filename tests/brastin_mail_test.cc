// brastin on runs that stopped part-way, on bad input, and on mail as others
// wrote it: delivered twice, with 0x1A, in place of no plain file, with
// control bytes.

#include <gtest/gtest.h>

#include "tests/brastin_support.h"

namespace {

using namespace brastin_tests;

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
  // copy are there or not. A mailbox that holds a mail and its repeat (the
  // same Message-Id, delivered twice) has its request finished once.
  const std::string once =
      WithHeader(DownMail({{"1", "0000100"}}), "Message-Id: <1@mypc.mydom>");
  const std::string repeated = once +
                               "From taro@mypc.mydom Mon Jun  6 10:00:00 1994" +
                               once.substr(kFrom.size());
  const std::string once_list = "Down: fgal,lib 3,1\r\n";
  const std::string once_log = LogLine("1", "0000100");
  struct Case {
    const char* step;
    size_t list_bytes, log_bytes;
    bool record, taking;
    bool repeat = false;
  } cases[] = {
      {"record written, mailbox not yet renamed", 0, 0, true, false},
      {"renamed, nothing appended", 0, 0, true, true},
      {"stopped in the middle of a log line", 0, 30, true, true},
      {"list and log appended", list.size(), log.size(), true, true},
      {"backup made, record left", list.size(), log.size(), true, false},
      {"a repeat, stopped in the middle of a log line", 0, 30, true, true,
       true},
  };
  for (const Case& c : cases) {
    const std::string& box = c.repeat ? repeated : mail;
    const std::string& box_list = c.repeat ? once_list : list;
    const std::string& box_log = c.repeat ? once_log : log;
    for (const char* name :
         {"morvane.spl", "spool/down.log", "post/morvane.sct", "morvane.tak",
          "spool/mail/kelgo.TAK", "spool/mail/kelgo.BAK",
          "spool/mail/kelgo.txt"})
      std::filesystem::remove(root / name);
    WriteFile(root / "morvane.spl",
              "Down: kept,lib 1,1\r\n" + box_list.substr(0, c.list_bytes));
    WriteFile(root / kDownLog,
              "94-06-01 00:00:00 x (kept,lib 1,1) $0000001\r\n" +
                  box_log.substr(0, c.log_bytes));
    if (c.record)
      WriteFile(root / "morvane.tak",
                "Down\r\n\\spool\\mail\\kelgo.txt\r\n20 \\morvane.spl\r\n"
                "45 \\spool\\down.log\r\n");
    WriteFile(root / (c.taking ? "spool/mail/kelgo.TAK"
                               : (c.list_bytes ? "spool/mail/kelgo.BAK"
                                               : "spool/mail/kelgo.txt")),
              box);
    RunOk("-l");
    EXPECT_EQ("Down: kept,lib 1,1\r\n" + box_list, Read("post/morvane.sct"))
        << c.step;
    EXPECT_EQ("94-06-01 00:00:00 x (kept,lib 1,1) $0000001\r\n" + box_log,
              Read(kDownLog))
        << c.step;
    EXPECT_EQ(box, Read("spool/mail/kelgo.BAK")) << c.step;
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
// inside a line (raw, or out of a header's encoded word), ESC, 0x1A and DEL.
// Each stands as "?" in what brastin writes, so the message file holds no line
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
                // An encoded word in a body line is the user's text and
                // stays as it is.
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
      "=?ISO-2022-JP?B?aGVsbG8NTWVzOiBldmlsZm9ydW0sOSxyZSAx?=\r\n"
      "raw?Mes: evilforum,9,re 3\r\n"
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
