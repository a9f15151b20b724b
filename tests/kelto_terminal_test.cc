// kelto typed at under a pseudo-terminal, and the cycle from an article to
// the mail brastin takes.

#include <gtest/gtest.h>

#include "tests/kelto_support.h"

namespace {

using namespace kelto_tests;

// ---- Under a terminal
// -------------------------------------------------------------------

TEST_F(KeltoRun, TypedAnswersUnderATerminal) {
  Article(MessageArticle());
  const std::string command =
      "cd " + ShellQuote(root.path) + " && python3 " + kTests +
      "kelto_pty.py --expect '変更したい場合は入力して下さい.' --send '> ' "
      "--expect 'e:編集 > ' --send e --expect 'e:編集 > ' --send s -- " +
      kKelto + " -f art.txt";
  CommandResult run = RunCommand(command);
  const std::string& screen = run.output;
  EXPECT_EQ(run.exit_code, 0) << screen;
  EXPECT_EQ(screen,
            "kelto: start\r\n"
            "引用符は, 北岳ほたる> です. 変更したい場合は入力して下さい.\r\n"
            ">> \r\n"
            "kelto: s:送信 q:中止  e:編集 > e\r\n"
            "kelto: s:送信 q:中止  e:編集 > s\r\n"
            "kelto: end\r\n"
            "\nexit 0\n");
  EXPECT_EQ(EditorRuns(), 2);
  Lines seen = Seen(1);
  ASSERT_GE(seen.size(), 11u);
  EXPECT_EQ(seen[10], "> | 残雪は例年より多めです。");
  EXPECT_EQ(QueueListing(), "1.txt 1.wrk sequence.seq ");
}

// A new message with a picture attached: the user's edit adds a marker
// line, "s" sends, and the attachment dialog, drawn with a real xterm entry,
// is answered on the same terminal: from a termcap file, and on a machine
// without one from the system's terminal database.
TEST_F(KeltoRun, AttachmentChosenInTheDialogOnATerminal) {
  std::string picture;
  for (int i = 0; i < 3000; ++i) picture += static_cast<char>(i * 31 % 256);
  WriteFile(root / "pic.gif", picture);
  for (const bool termcap_file : {true, false}) {
    SCOPED_TRACE(termcap_file ? "termcap file" : "terminfo");
    std::filesystem::remove_all(root / "etc/termcap");
    if (termcap_file)
      WriteFile(root / "etc/termcap",
                ReadFile(MORVANE_SOURCE_DIR "/tests/termcap/xterm.termcap"));
    std::filesystem::remove_all(root / "editor");
    std::filesystem::create_directories(root / "editor");
    std::filesystem::remove_all(root / "spool/mqueue");
    std::filesystem::create_directories(root / "spool/mqueue");
    SetSequence("0\r\n");
    WriteFile(root / "editor/append.1", Utf8ToSjis("{\\MIME}写真です\r\n"));
    const std::string command =
        "cd " + ShellQuote(root.path) + " && env -u TERMCAP TERM=xterm PATH=" +
        ShellQuote(std::string(MORVANE_BIN_DIR) + ":/usr/bin:/bin") +
        " python3 " + kTests +
        "kelto_pty.py --expect 'e:編集 > ' --send s --expect '写真です' "
        "--send pic.gif --expect 'What transfer encoding: ' --send ba "
        "--expect 'What content type: ' --send i "
        "--expect 'What subtype type: ' --send g -- " +
        kKelto + " -a";
    const CommandResult run = RunCommand(command);
    EXPECT_NE(run.output.find("exit 0"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\x1b[H\x1b[2J"), std::string::npos)
        << "the screen is cleared with the entry's cl";
    EXPECT_NE(run.output.find("\x1b[22;1H\x1b[K"), std::string::npos)
        << "the prompt line is reached with the entry's cm and ce";
    ASSERT_EQ(QueueListing(), "1.txt 1.wrk sequence.seq ");
    const std::string judged =
        RunCommand("python3 " + kTests + "mime_judge.py " +
                   ShellQuote(Queue("1.txt")) + " " +
                   ShellQuote(root / "pic.gif"))
            .output;
    EXPECT_NE(judged.find("image/gif | base64 | same"), std::string::npos)
        << judged;
    EXPECT_FALSE(PathExists(root / "tmp/dovazu.$B$"));
    EXPECT_FALSE(ComposeKept());
  }
}

// Whatever ends the run once the editor has run keeps the draft and names
// it: a terminal the database does not know, Ctrl-C at the send prompt or in
// the attachment dialog (whose work file goes).
TEST_F(KeltoRun, DraftStaysWhenTheRunEndsOnATerminal) {
  WriteFile(root / "pic.gif", "GIF89a");
  const struct {
    std::string name, term, steps, screen_end;
    int exit_code;
  } cases[] = {
      {"unknown terminal", "nosuchterm", "--expect 'e:編集 > ' --send s",
       "oops\r\n", 1},
      {"Ctrl-C at the prompt", "xterm", "--expect 'e:編集 > ' --send ^C", "",
       -2},
      {"Ctrl-C in the dialog", "xterm",
       "--expect 'e:編集 > ' --send s --expect '写真です' --send pic.gif "
       "--expect 'What transfer encoding: ' --send ^C",
       "", -2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(root / "editor");
    std::filesystem::create_directories(root / "editor");
    std::filesystem::remove(root / "tmp/kelto.000");
    WriteFile(root / "editor/append.1", Utf8ToSjis("{\\MIME}写真です\r\n"));
    const std::string command =
        "cd " + ShellQuote(root.path) + " && env -u TERMCAP TERM=" + c.term +
        " PATH=" + ShellQuote(std::string(MORVANE_BIN_DIR) + ":/usr/bin:/bin") +
        " python3 " + kTests + "kelto_pty.py " + c.steps + " -- " + kKelto +
        " -a";
    const CommandResult run = RunCommand(command);
    const std::string end = c.screen_end + "kelto: " + root.path +
                            "/tmp/kelto.000: not sent, the draft is kept\r\n" +
                            "\nexit " + std::to_string(c.exit_code) + "\n";
    ASSERT_GE(run.output.size(), end.size()) << run.output;
    EXPECT_EQ(run.output.substr(run.output.size() - end.size()), end)
        << run.output;
    EXPECT_TRUE(ComposeKept());
    EXPECT_NE(SjisToUtf8(ReadFile(root / "tmp/kelto.000")).find("写真です"),
              std::string::npos);
    EXPECT_FALSE(PathExists(root / "tmp/dovazu.$B$"));
    EXPECT_EQ(QueueListing(), "sequence.seq ");
  }
}

// ---- The cycle
// -------------------------------------------------------------------------

// An article as the outside reader shows it.
struct ReadArticle {
  std::string number;  // of its queue pair
  Lines headers, body;
  std::string Header(const std::string& name) const {
    for (const std::string& line : headers)
      if (line.rfind(name + ": ", 0) == 0) return line.substr(name.size() + 2);
    return "";
  }
};

// morvane converts the example call; its news mails are unwrapped into
// articles as a news system stores them, with the body in ISO-2022-JP and
// in Shift-JIS; kelto turns a list article into a download request and a
// message article into a reply.
struct KeltoCycle : KeltoRun {
  std::vector<ReadArticle> articles;

  void SetUp() override {
    KeltoRun::SetUp();
    ASSERT_TRUE(PathExists(kMorvane)) << "build morvane first: " << kMorvane;
    WriteFile(root / "call.log",
              ReadFile(MORVANE_SOURCE_DIR "/examples/call.log"));
    CommandResult run =
        RunCommand("cd " + ShellQuote(root.path) + " && timeout 60 " +
                   kMorvane + " -f call.log </dev/null");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    for (int n = 1; PathExists(Queue(std::to_string(n) + ".txt")); ++n) {
      const std::string number = std::to_string(n);
      if (ReadFile(Queue(number + ".wrk")).find("rnews@") == std::string::npos)
        continue;
      Lines shown = SplitLines(Parsed(number + ".txt", true));
      ReadArticle article{number, {}, {}};
      size_t at = 0;
      while (at < shown.size() && shown[at] != "[article]") ++at;
      for (++at; at < shown.size() && !shown[at].empty(); ++at)
        article.headers.push_back(shown[at]);
      for (++at; at < shown.size(); ++at) article.body.push_back(shown[at]);
      articles.push_back(article);
      for (const char* form : {"jis", "sjis"}) {
        const std::string name = "art" + number + "." + form;
        CommandResult unwrap = RunCommand(
            "python3 " + kTests + "kelto_article.py " +
            (std::string(form) == "sjis" ? "--sjis " : "") +
            ShellQuote(Queue(number + ".txt")) + " " + ShellQuote(root / name));
        ASSERT_EQ(unwrap.exit_code, 0) << unwrap.output;
      }
    }
    // Only kelto's mails from here on.
    for (const auto& entry :
         std::filesystem::directory_iterator(root / "spool/mqueue"))
      if (entry.path().filename() != "sequence.seq")
        std::filesystem::remove(entry.path());
    SetSequence("0\r\n");
  }

  const ReadArticle& First(const std::string& group) {
    for (const ReadArticle& article : articles)
      if (article.Header("Newsgroups") == group) return article;
    ADD_FAILURE() << "no article in " << group;
    static const ReadArticle none;
    return none;
  }

  // The body of kelto's queued mail as the outside reader shows it, and its
  // headers.
  Lines Sent(const std::string& number, Lines& headers) {
    Lines shown = SplitLines(Parsed(number + ".txt"));
    headers.clear();
    size_t at = 0;
    for (; at < shown.size() && !shown[at].empty(); ++at)
      headers.push_back(shown[at]);
    return Lines(shown.begin() + std::min(at + 1, shown.size()), shown.end());
  }
};

TEST_F(KeltoCycle, ListArticleBecomesDownloadDataMail) {
  const ReadArticle& list = First("local.fyamap.lib5");
  ASSERT_FALSE(list.body.empty());
  // Every entry of the list, as the outside reader shows the article.
  Lines requests;
  for (const std::string& line : list.body) {
    const std::string sjis = Utf8ToSjis(line);
    if (sjis.size() < 38 || sjis[17] != '/' || sjis[20] != '/') continue;
    std::string size = sjis.substr(24, 7);
    for (char& c : size) {
      if (c != ' ') break;
      c = '0';
    }
    std::string number = sjis.substr(sjis.find_first_not_of(' '), 4);
    number = number.substr(0, number.find(' '));
    requests.push_back("# Title: " + SjisToUtf8(sjis.substr(39)));
    requests.push_back("# Size : " + size + " BYTE");
    requests.push_back("Down: fyamap,lib 5," + number);
  }
  ASSERT_EQ(requests.size(), 15u);
  EXPECT_EQ(requests[2], "Down: fyamap,lib 5,87");

  int sent = 0;
  for (const char* form : {"jis", "sjis"}) {
    SCOPED_TRACE(form);
    CommandResult run = Run("-f art" + list.number + "." + form, "s\n");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    Lines headers;
    Lines body = Sent(std::to_string(++sent), headers);
    EXPECT_EQ(ReadFile(Queue(std::to_string(sent) + ".wrk")),
              "mypc.mydom\r\nkelto@mypc.mydom\r\nkelgo@mypc.mydom\r\n");
    ASSERT_GE(headers.size(), 3u);
    EXPECT_EQ(headers[1], "Subject: kelto Down load Data");
    Lines got;
    for (const std::string& line : body)
      if (line.rfind("# T", 0) == 0 || line.rfind("# S", 0) == 0 ||
          line.rfind("Down: ", 0) == 0)
        got.push_back(line);
    EXPECT_EQ(got, requests);
  }
}

TEST_F(KeltoCycle, MessageArticleBecomesUploadDataMail) {
  const ReadArticle& message = First("local.fyamap.mes2");
  const std::string id = message.Header("Mes-Message-id");
  const std::string subject = message.Header("Subject");
  const std::string handle = message.Header("Handle-Name");
  ASSERT_EQ(id, "831/825");
  ASSERT_EQ(subject.rfind("Re", 0), std::string::npos);
  // The quote: every body line up to the banner under the handle.
  Lines quote;
  for (const std::string& line : message.body) {
    if (line.rfind("---- morvane ", 0) == 0) break;
    quote.push_back(handle + "| " + line);
  }
  ASSERT_GT(quote.size(), 3u);

  int sent = 0;
  for (const char* form : {"jis", "sjis"}) {
    SCOPED_TRACE(form);
    CommandResult run = Run("-f art" + message.number + "." + form, "\ns\n");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    Lines headers;
    Lines body = Sent(std::to_string(++sent), headers);
    EXPECT_EQ(ReadFile(Queue(std::to_string(sent) + ".wrk")),
              "mypc.mydom\r\nkelto@mypc.mydom\r\nkelpa@mypc.mydom\r\n");
    ASSERT_GE(headers.size(), 6u);
    EXPECT_EQ(Lines(headers.begin(), headers.begin() + 6),
              (Lines{"From: kelto@mypc.mydom", "Subject: kelto Up load Data",
                     "X-Subject: Re: " + subject, "X-Mes-Message-id: " + id,
                     "X-Newsgroups: fyamap,2,re 831", "To: kelpa@mypc.mydom"}));
    Lines want = {
        "In article <fyamap.mes2.831.825." + message.Header("From") + ">,",
        "\t\"" + handle + "\" == " + message.Header("From") + "(" + handle +
            ") writes:",
        ""};
    want = Plus(Plus(Plus(want, quote), {""}), kSignature);
    EXPECT_EQ(body, want);
  }
}

// The cycle closes: kelto's two mails are delivered into the request
// users' mailboxes as a mail system writes them (a "From " line, the mail,
// an empty line), and brastin turns them into the next call's files.
TEST_F(KeltoCycle, BrastinTakesWhatKeltoQueued) {
  const ReadArticle& list = First("local.fyamap.lib5");
  const ReadArticle& message = First("local.fyamap.mes2");
  ASSERT_EQ(Run("-f art" + list.number + ".jis", "s\n").exit_code, 0);
  ASSERT_EQ(Run("-f art" + message.number + ".jis", "\ns\n").exit_code, 0);
  ASSERT_EQ(QueueListing(), "1.txt 1.wrk 2.txt 2.wrk sequence.seq ");
  const CommandResult run = DeliverAndRunBrastin();
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output, "brastin: start\nbrastin: end\n");

  // Within 150000 bytes a call: 86 and 85 now, 83 waits; 87 and 84 are each
  // larger than a call and are dropped.
  EXPECT_EQ(ReadFile(root / "post/morvane.sct"),
            "Down: fyamap,lib 5,86\r\nDown: fyamap,lib 5,85\r\n");
  EXPECT_EQ(ReadFile(root / "morvane.spl"), "Down: fyamap,lib 5,83\r\n");
  const Lines log = SplitLines(ReadFile(root / "spool/down.log"));
  ASSERT_EQ(log.size(), 5u);
  EXPECT_NE(log[0].find(" mypc.mydom (fyamap,lib 5,87) $0183204"),
            std::string::npos)
      << log[0];
  const Lines mes = SplitLines(SjisToUtf8(ReadFile(root / "post/morvane.mes")));
  ASSERT_GE(mes.size(), 4u);
  EXPECT_EQ(mes[0], "Mes: fyamap,2,re 831");
  EXPECT_EQ(mes[1], "Subject: Re: " + message.Header("Subject"));
  EXPECT_EQ(mes.back(), "/E");
  EXPECT_NE(std::find(mes.begin(), mes.end(),
                      message.Header("Handle-Name") + "| " + message.body[0]),
            mes.end());
  for (const char* user : {"kelgo", "kelpa"}) {
    EXPECT_FALSE(
        PathExists(root / ("spool/mail/" + std::string(user) + ".txt")));
    EXPECT_TRUE(
        PathExists(root / ("spool/mail/" + std::string(user) + ".BAK")));
  }
}

}  // namespace
