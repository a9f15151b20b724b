// kelto as the user runs it: articles as the news system stores them, the
// test editor (tests/kelto_editor.py) playing the user's edits, answers on
// standard input or typed under a pseudo-terminal, and the queued mails read
// back by Python's email package (tests/mailparse.py).

#include <gtest/gtest.h>

#include "tests/kelto_support.h"

namespace {

using namespace kelto_tests;

// ---- The command line
// --------------------------------------------------------

TEST_F(KeltoRun, CommandLine) {
  const std::string usage = "usage: kelto [-v] | [-f FileName] | [-a]\n";
  const struct {
    std::string arguments, output;
  } cases[] = {
      {"", usage},
      {"-?", usage},
      {"-x", usage},
      {"-F art.txt", usage},
      {"-", usage},
      {"-f", "kelto: -f parameterを指定して下さい.\n"},
      {"-a -f", "kelto: -f parameterを指定して下さい.\n"},
  };
  // Each case runs with nothing on standard input and compares the whole output, so a usage error
  // must print only its own message, without the "kelto: start" line of a normal run. The exit
  // code stays 0 even then. In "-a -f" the missing file name decides the result although -a came
  // first.
  for (const auto& c : cases) {
    CommandResult run = Run(c.arguments, "");
    EXPECT_EQ(run.exit_code, 0) << c.arguments;
    EXPECT_EQ(run.output, c.output) << c.arguments;
  }
  // No article is written in this test, so art.txt does not exist: -v has to finish before -f is
  // acted on. The editor count and the queue listing below also cover the usage cases above.
  CommandResult version = Run("-v -f art.txt", "");
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.output.rfind("kelto Ver:0.3.0 ", 0), 0u) << version.output;
  EXPECT_EQ(EditorRuns(), 0);
  EXPECT_EQ(QueueListing(), "sequence.seq ");
}

// ---- The download request
// ------------------------------------------------------

TEST_F(KeltoRun, ListArticleBecomesDownloadRequest) {
  Article(ListArticle());
  CommandResult run = Run("-f art.txt", "s\n");
  EXPECT_EQ(run.exit_code, 0);
  // The answers come from a file and are not echoed, so "kelto: end" follows the prompt on the
  // same line.
  EXPECT_EQ(run.output,
            "kelto: start\nkelto: s:送信 q:中止  e:編集 > kelto: end\n");
  ASSERT_EQ(EditorRuns(), 1);
  // The sizes are padded to seven digits, 4410 becoming 0004410, and the group's lib5 becomes "lib
  // 5" in each Down line.
  EXPECT_EQ(Seen(1), Plus(ListCompose(), kSignature));
  EXPECT_EQ(ReadFile(root / "editor/mode.1"), "600\n");
  EXPECT_EQ(ReadFile(root / "editor/args.1"), root.path + "/tmp/kelto.000\n");
  EXPECT_FALSE(ComposeKept());

  EXPECT_EQ(QueueListing(), "1.txt 1.wrk sequence.seq ");
  // The three lines are host, sender and recipient. DeliverAndRunBrastin relies on this order: it
  // takes the second for the "From " line and the user part of the third for the mailbox name.
  EXPECT_EQ(ReadFile(Queue("1.wrk")),
            "mypc.mydom\r\nkelto@mypc.mydom\r\nkelgo@mypc.mydom\r\n");
  Lines mail = SplitLines(Parsed("1.txt"));
  Lines want = {"From: kelto@mypc.mydom",
                "Subject: kelto Down load Data",
                "To: kelgo@mypc.mydom",
                "Date: (date)",
                "Sender: taro@mypc.mydom",
                "Return-Path: <taro@mypc.mydom>",
                "Message-Id: <TARO.(stamp)NN.1@mypc.mydom>",
                "MIME-Version: 1.0",
                "Content-Type: text/plain; charset=ISO-2022-JP"};
  const Lines compose = ListCompose();
  // Skips the three header lines, which want already lists, but keeps the empty line at index 3
  // that parts headers from body.
  Lines body(compose.begin() + 3, compose.end());
  EXPECT_EQ(mail, Plus(Plus(want, body), kSignature));
}

// The article named on the command line is a host path, whatever
// MORVANE_ROOT says, as the shell gives "~/lib5.txt"; one that cannot be
// read is also named on standard error with the system's reason.
TEST_F(KeltoRun, TheArticleNameIsAHostPath) {
  ScratchDir home;
  WriteFile(home / "lib5.txt", Dos(ListArticle()));
  CommandResult run = Run("-f " + ShellQuote(home / "lib5.txt"), "s\n");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(QueueListing(), "1.txt 1.wrk sequence.seq ");
  const std::string missing = home / "lib6.txt";
  CommandResult failed = Run("-f " + ShellQuote(missing), "");
  EXPECT_EQ(failed.output,
            "kelto: start\nkelto: " + missing + " の入力が出来ません.\n");
  EXPECT_EQ(Errors(), "kelto: " + missing + ": No such file or directory\n");
  EXPECT_EQ(failed.exit_code, 5);
}

TEST_F(KeltoRun, SyntaxErrorWaitsForEnterAndEditsAgain) {
  Article(ListArticle());
  // Without the title and size lines the check fails; the second edit adds them and passes.
  Edit(1, {"Down: fyamap,lib 5,87"});
  Edit(2, {"# Title: t", "# Size : 0000512 BYTE", "To: kelgo@mypc.mydom", "",
           "Down: fyamap,lib 5,87"});
  // The empty line answers the wait after the error, and "s" answers the send prompt reached after
  // the second edit.
  CommandResult run = Run("-f art.txt", "\ns\n");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output,
            "kelto: start\n"
            "kelto: 文法エラーが発生しました. <ﾘﾀｰﾝで再編集>\n"
            "kelto: [書式]\n"
            "kelto: # Title: 何でもいいです\n"
            "kelto: # Size : 数字７桁\n"
            "kelto: Down: フォーラム名,lib ライブラリ番号,番号,ファイル名\n"
            "\n"
            "kelto: 終了は再編集時に内容を全部削除して下さい"
            "kelto: s:送信 q:中止  e:編集 > kelto: end\n");
  EXPECT_EQ(EditorRuns(), 2);
  // The second run finds exactly what the first edit left, so the draft is reopened and not built
  // again from the article.
  EXPECT_EQ(Seen(2), Lines{"Down: fyamap,lib 5,87"});
  EXPECT_EQ(QueueListing(), "1.txt 1.wrk sequence.seq ");
  EXPECT_FALSE(ComposeKept());
}

TEST_F(KeltoRun, EndOfInputAtTheSyntaxErrorKeepsTheComposeFile) {
  Article(ListArticle());
  Edit(1, {"Down: fyamap,lib 5,87"});
  CommandResult run = Run("-f art.txt", "");
  EXPECT_EQ(run.exit_code, 1);
  const std::string end = "削除して下さい\n";
  ASSERT_GE(run.output.size(), end.size());
  EXPECT_EQ(run.output.substr(run.output.size() - end.size()), end);
  EXPECT_EQ(EditorRuns(), 1);
  EXPECT_EQ(QueueListing(), "sequence.seq ");
  // The user's edit stays for them, named.
  EXPECT_EQ(SjisToUtf8(ReadFile(root / "tmp/kelto.000")),
            "Down: fyamap,lib 5,87\r\n");
  EXPECT_EQ(Errors(), DraftKept());
}

TEST_F(KeltoRun, EmptiedComposeFilePassesTheCheck) {
  Article(ListArticle());
  // An empty draft draws no syntax error, which is the way out that the error text offers the
  // user. Control goes straight to the send prompt, where "q" removes the file.
  Edit(1, {});
  CommandResult run = Run("-f art.txt", "q\n");
  EXPECT_EQ(run.output,
            "kelto: start\nkelto: s:送信 q:中止  e:編集 > kelto: end\n");
  EXPECT_EQ(EditorRuns(), 1);
  EXPECT_FALSE(ComposeKept());
}

// ---- The send prompt
// -------------------------------------------------------------

// "s" sends, "q" gives the mail up, "e" edits again; any other answer is
// asked again. The end of the input keeps the draft and names it.
TEST_F(KeltoRun, AnswersAtTheSendPrompt) {
  enum End { kSent, kGivenUp, kInputEnded };
  const struct {
    std::string answers;
    int editor_runs, prompts;
    End end;
  } cases[] = {
      {"s\n", 1, 1, kSent},       {"s\r\n", 1, 1, kSent},
      {"s\r", 1, 1, kSent},       {"s", 1, 1, kSent},
      {"q\n", 1, 1, kGivenUp},    {"\nq\n", 1, 2, kGivenUp},
      {"S\nx\ns\n", 1, 3, kSent}, {"s \nq\n", 1, 2, kGivenUp},
      {"", 1, 1, kInputEnded},    {"\n", 1, 2, kInputEnded},
      {"e\ns\n", 2, 2, kSent},    {"e\re\r\ns", 3, 3, kSent},
      {"e\n", 2, 2, kInputEnded}, {"sq\ne\nq\n", 2, 3, kGivenUp},
  };
  const std::string prompt = "kelto: s:送信 q:中止  e:編集 > ";
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.answers));
    std::filesystem::remove_all(root / "editor");
    std::filesystem::create_directories(root / "editor");
    std::filesystem::remove_all(root / "spool/mqueue");
    std::filesystem::create_directories(root / "spool/mqueue");
    std::filesystem::remove(root / "tmp/kelto.000");
    SetSequence("0\r\n");
    Article(ListArticle());
    CommandResult run = Run("-f art.txt", c.answers);
    EXPECT_EQ(run.exit_code, c.end == kInputEnded ? 1 : 0);
    EXPECT_EQ(EditorRuns(), c.editor_runs);
    EXPECT_EQ(QueueListing(),
              c.end == kSent ? "1.txt 1.wrk sequence.seq " : "sequence.seq ");
    size_t prompts = 0;
    for (size_t at = 0; (at = run.output.find(prompt, at)) != std::string::npos;
         at += prompt.size())
      ++prompts;
    EXPECT_EQ(prompts, static_cast<size_t>(c.prompts)) << run.output;
    // At the end of the input the prompt's line is ended, and the draft
    // stays, named.
    const std::string end = c.end == kInputEnded ? "> \n" : "> kelto: end\n";
    EXPECT_EQ(run.output.substr(run.output.size() - end.size()), end);
    EXPECT_EQ(ComposeKept(), c.end == kInputEnded);
    EXPECT_EQ(Errors(), c.end == kInputEnded ? DraftKept() : "");
  }
}

// A draft an earlier run kept is never written over by the next run: it is
// set aside under the next free number and named; so is the editor's UTF-8
// copy.
TEST_F(KeltoRun, NextRunSetsAnEarlierDraftAside) {
  Edit(1, {"To: kelpa@mypc.mydom", "", "最初の下書き"});
  ASSERT_EQ(Run("-a", "").exit_code, 1);
  WriteFile(root / "tmp/kelto.001", "taken\r\n");
  WriteFile(root / "tmp/kelto.utf", "a copy kept\n");
  CommandResult run = Run("-a", "s\n");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(QueueListing(), "1.txt 1.wrk sequence.seq ");
  EXPECT_EQ(ReadFile(root / "tmp/kelto.002"),
            Dos({"To: kelpa@mypc.mydom", "", "最初の下書き"}));
  EXPECT_EQ(ReadFile(root / "tmp/kelto.003"), "a copy kept\n");
  EXPECT_EQ(ReadFile(root / "tmp/kelto.001"), "taken\r\n");
  const std::string tmp = root / "tmp/kelto.";
  EXPECT_EQ(Errors(), "kelto: " + tmp +
                          "000: the draft of an earlier run, "
                          "set aside as " +
                          tmp + "002\nkelto: " + tmp +
                          "utf: the draft of an earlier run, set aside as " +
                          tmp + "003\n");
  EXPECT_FALSE(ComposeKept());
}

// A mail whose To: gives no address would go nowhere: it is refused, and
// the draft stays, named.
TEST_F(KeltoRun, ToWithoutAddressIsRefusedAndTheDraftStays) {
  const Lines edit = {"To: (nobody)", "", "本文"};
  Edit(1, edit);
  CommandResult run = Run("-a", "s\n");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.output,
            "kelto: start\nkelto: s:送信 q:中止  e:編集 > "
            "kelto: To: に宛先がありません.\n");
  EXPECT_EQ(QueueListing(), "sequence.seq ");
  EXPECT_EQ(ReadFile(root / "tmp/kelto.000"), Dos(edit));
  EXPECT_EQ(Errors(), DraftKept());
}

// A termination or a hangup (a closed terminal) while the editor runs ends
// kelto by that signal; the draft, as the editor left it, stays and is
// named. On a UTF-8 console the editor's UTF-8 copy is the draft then, and
// the compose file goes.
TEST_F(KeltoRun, SignalWhileTheEditorRunsKeepsTheDraft) {
  const struct {
    std::string signal, console, draft, gone;
    int exit_code;
  } cases[] = {
      {"TERM", "sjis", "tmp/kelto.000", "tmp/kelto.utf", 128 + 15},
      {"HUP", "sjis", "tmp/kelto.000", "tmp/kelto.utf", 128 + 1},
      {"TERM", "utf8", "tmp/kelto.utf", "tmp/kelto.000", 128 + 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal + " " + c.console);
    std::filesystem::remove_all(root / "editor");
    std::filesystem::create_directories(root / "editor");
    for (const char* draft : {"tmp/kelto.000", "tmp/kelto.utf"})
      std::filesystem::remove(root / draft);
    const Lines edit = {"To: kelpa@mypc.mydom", "", "下書き"};
    Edit(1, edit);
    WriteFile(root / "editor/signal.1", c.signal);
    // timeout passes the signal's end on as 128 + its number.
    CommandResult run = Run("-a", "s\n", "MORVANE_CONSOLE=" + c.console);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
    EXPECT_EQ(EditorRuns(), 1);
    EXPECT_EQ(ReadFile(root / c.draft), Dos(edit));
    EXPECT_FALSE(PathExists(root / c.gone));
    // The shell may add its own word on the signal after kelto's line.
    EXPECT_EQ(Errors().rfind(DraftKept(root / c.draft), 0), 0u) << Errors();
    EXPECT_EQ(QueueListing(), "sequence.seq ");
  }
}

// ---- Replies and new messages
// ------------------------------------------------------

// The reply's compose file for MessageArticle with the mark 北岳ほたる.
Lines ReplyCompose() {
  // The values come from MessageArticle: local.fyamap.mes2 and 832/831 give "fyamap,2,re 832". The
  // subject already starts with "Re:" and gets no second one. Quoting stops at the "---- morvane"
  // banner, so the lines from there on are absent.
  return {"From: kelto@mypc.mydom",
          "Subject: kelto Up load Data",
          "X-Subject: Re:北アルプスの残雪状況",
          "X-Mes-Message-id: 832/831",
          "X-Newsgroups: fyamap,2,re 832",
          "To: kelpa@mypc.mydom",
          "",
          "In article <fyamap.mes2.832.831.MXT05137@niftyserve.or.jp>,",
          "\t\"北岳ほたる\" == MXT05137@niftyserve.or.jp(北岳ほたる) writes:",
          "",
          "北岳ほたる| 残雪は例年より多めです。",
          "北岳ほたる| ",
          ""};
}

TEST_F(KeltoRun, MessageArticleBecomesQuotedReplyInBothBodyForms) {
  // The body in Shift-JIS as a news reader saves it, and in ISO-2022-JP as a
  // news server keeps it.
  Lines article = MessageArticle();
  Article(article, "sjis.txt");
  std::string jis = Dos(Lines(article.begin(), article.begin() + 15));
  Lines body(article.begin() + 15, article.end());
  std::string utf8_body;
  for (const std::string& line : body) utf8_body += line + "\n";
  for (const std::string& line :
       SplitLines(RunFilter("iconv -f UTF-8 -t ISO-2022-JP", utf8_body)))
    jis += line + "\r\n";
  WriteFile(root / "jis.txt", jis);
  ASSERT_NE(jis.find("\x1b$B"), std::string::npos);

  int pair = 0;
  for (const char* name : {"sjis.txt", "jis.txt"}) {
    SCOPED_TRACE(name);
    const int editor_run = pair + 1;
    WriteFile(root / ("editor/append." + std::to_string(editor_run)),
              Dos({"雪崩に気をつけます。"}));
    CommandResult run = Run(std::string("-f ") + name, "\ns\n");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output,
              "kelto: start\n"
              "引用符は, 北岳ほたる> です. 変更したい場合は入力して下さい.\n"
              ">kelto: s:送信 q:中止  e:編集 > kelto: end\n");
    EXPECT_EQ(Seen(editor_run), Plus(ReplyCompose(), kSignature));
    ++pair;
    const std::string number = std::to_string(pair);
    EXPECT_EQ(ReadFile(Queue(number + ".wrk")),
              "mypc.mydom\r\nkelto@mypc.mydom\r\nkelpa@mypc.mydom\r\n");
    Lines mail = SplitLines(Parsed(number + ".txt"));
    Lines want = {
        "From: kelto@mypc.mydom",
        "Subject: kelto Up load Data",
        "X-Subject: Re:北アルプスの残雪状況",
        "X-Mes-Message-id: 832/831",
        "X-Newsgroups: fyamap,2,re 832",
        "To: kelpa@mypc.mydom",
        // Added when queued: the answered article's Message-Id.
        "In-Reply-To: <local.fyamap.mes2.832.831.MXT05137@niftyserve.or.jp>",
        "References: <local.fyamap.mes2.832.831.MXT05137@niftyserve.or.jp>",
        "Date: (date)",
        "Sender: taro@mypc.mydom",
        "Return-Path: <taro@mypc.mydom>",
        "Message-Id: <TARO.(stamp)NN." + number + "@mypc.mydom>",
        "MIME-Version: 1.0",
        "Content-Type: text/plain; charset=ISO-2022-JP",
    };
    Lines compose = ReplyCompose();
    EXPECT_EQ(mail,
              Plus(Plus(Plus(want, Lines(compose.begin() + 6, compose.end())),
                        kSignature),
                   {"雪崩に気をつけます。"}));
  }
}

TEST_F(KeltoRun, QuoteMarkTypedAndHandleMissing) {
  Lines article = MessageArticle();
  article.erase(article.begin() + 4);  // no Handle-Name
  Article(article);
  CommandResult run = Run("-f art.txt", ">\nq\n");
  EXPECT_EQ(run.output,
            "kelto: start\n"
            "引用符は, > です. 変更したい場合は入力して下さい.\n"
            ">kelto: s:送信 q:中止  e:編集 > kelto: end\n");
  Lines seen = Seen(1);
  ASSERT_GE(seen.size(), 11u);
  // With no handle the quote mark stands in the quoted name, and the parenthesised handle after
  // the address is left out.
  EXPECT_EQ(seen[8], "\t\">\" == MXT05137@niftyserve.or.jp writes:");
  // The typed mark is joined directly to the text, without the "| " that follows the handle in
  // ReplyCompose.
  EXPECT_EQ(seen[10], ">残雪は例年より多めです。");
  EXPECT_EQ(QueueListing(), "sequence.seq ");
}

}  // namespace
