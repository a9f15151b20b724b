// kelto as the user runs it: articles as the news system stores them, the
// test editor (tests/kelto_editor.py) playing the user's edits, answers on
// standard input or typed under a pseudo-terminal, and the queued mails read
// back by Python's email package (tests/mailparse.py).

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/sjis.h"
#include "tests/queue_support.h"
#include "tests/support.h"

namespace {

using Lines = std::vector<std::string>;

const std::string kKelto = MORVANE_BIN_DIR "/kelto";
const std::string kMorvane = MORVANE_BIN_DIR "/morvane";
const std::string kTests = MORVANE_SOURCE_DIR "/tests/";
const std::string kEditor = "python3 " + kTests + "kelto_editor.py";
const Lines kSignature = {"佐藤　健", "  山歩きの会 会報係"};

// Splits at "\n", dropping one "\r" before it; no last empty piece.
Lines SplitLines(const std::string& text) {
  Lines lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    size_t cut = end > start && text[end - 1] == '\r' ? end - 1 : end;
    lines.push_back(text.substr(start, cut - start));
    start = end + 1;
  }
  return lines;
}

// A file from UTF-8 lines: code page 932 with CR LF.
std::string Dos(const Lines& lines) { return SjisLines(lines, "\r\n"); }

// A message article as the news system stores it: the converter's header
// with submission's and delivery's lines, Japanese in encoded words, the
// body in Shift-JIS.
Lines MessageArticle() {
  return {"Path: taro",
          "Newsgroups: local.fyamap.mes2",
          "Subject: Re:=?ISO-2022-JP?B?GyRCS0wlIiVrJVclOSROO0RAYz51NjcbKEo=?=",
          "From: MXT05137@niftyserve.or.jp",
          "Handle-Name: =?ISO-2022-JP?B?GyRCS0wzWSRbJD8kaxsoSg==?=",
          "Mes-Message-id: 832/831",
          "Keywords: automatic_posting, Nifty-Searve",
          "Distribution: local",
          "Message-Id: <local.fyamap.mes2.832.831.MXT05137@niftyserve.or.jp>",
          "Date: Sun, 12 Mar 95 22:47:00 JST",
          "Sender: taro@mypc.mydom",
          "MIME-Version: 1.0",
          "Content-Type: text/plain; charset=ISO-2022-JP",
          "Lines: 5",
          "",
          "残雪は例年より多めです。",
          "",
          "---- morvane 自動News化 System -------------",
          "MXT05137@niftyserve.or.jp 北岳ほたる",
          "後ろの行"};
}

Lines ListArticle() {
  return {"Path: taro",
          "Newsgroups: local.fyamap.lib5",
          "Subject: Libraly list (95/03/12 22:47)",
          "Followup-To: local.download",
          "Date: Sun, 12 Mar 95 22:47:00 JST",
          "From: taro@mypc.mydom",
          "",
          "  87  QJB02461 95/03/11  183204   12 B 涸沢の朝焼け（JPEG）",
          "  85  MXT05137 95/02/26    4410   58 T 冬の北岳撮影記（テキスト）",
          "",
          "佐藤　健"};
}

// The download mail's compose file for ListArticle, less the signature.
Lines ListCompose() {
  return {"From: kelto@mypc.mydom",
          "Subject: kelto Down load Data",
          "To: kelgo@mypc.mydom",
          "",
          " [書式]",
          " # Title: ファイルのタイトル",
          " # Size : ファイルのサイズ",
          " Down: フォーラム名,LIB 番号,一覧番号,ダウンロードファイル名",
          "",
          "",
          "# --- ここからデータです [不要なら削除] ---",
          "# Title: 涸沢の朝焼け（JPEG）",
          "# Size : 0183204 BYTE",
          "Down: fyamap,lib 5,87",
          "",
          "# --- ここからデータです [不要なら削除] ---",
          "# Title: 冬の北岳撮影記（テキスト）",
          "# Size : 0004410 BYTE",
          "Down: fyamap,lib 5,85",
          "",
          ""};
}

Lines Plus(Lines lines, const Lines& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

// The scratch tree of QueueTree, HOME with the signature, the test editor
// as EDITOR recording into "editor".
struct KeltoRun : QueueTree {
  void SetUp() override {
    QueueTree::SetUp();
    ASSERT_TRUE(PathExists(kKelto)) << "build kelto first: " << kKelto;
    setenv("HOME", "\\home", 1);
    WriteFile(root / "home/SIGNATUR", Dos(kSignature));
    std::filesystem::create_directories(root / "editor");
    setenv("KELTO_EDITOR_DIR", (root / "editor").c_str(), 1);
    setenv("EDITOR", kEditor.c_str(), 1);
    SetSequence("0\r\n");
  }
  void TearDown() override {
    for (const char* name : {"KELTO_EDITOR_DIR", "EDITOR"}) unsetenv(name);
    QueueTree::TearDown();
  }

  // Runs kelto in the tree with the answers on standard input; its output
  // in UTF-8. The environment may set PATH: timeout is found before.
  CommandResult Run(const std::string& arguments, const std::string& answers,
                    const std::string& environment = "") {
    WriteFile(root / "answers", answers);
    CommandResult result =
        RunCommand("cd " + ShellQuote(root.path) + " && " + environment +
                   " \"$(command -v timeout)\" 60 " + kKelto + " " + arguments +
                   " < answers");
    result.output = SjisToUtf8(result.output);
    return result;
  }
  void Article(const Lines& lines, const std::string& name = "art.txt") {
    WriteFile(root / name, Dos(lines));
  }
  // The user's edit at the editor's run: the compose file becomes lines.
  void Edit(int run, const Lines& lines) {
    WriteFile(root / ("editor/edit." + std::to_string(run)), Dos(lines));
  }
  // The compose file as the editor's run found it.
  Lines Seen(int run) {
    return SplitLines(
        SjisToUtf8(ReadFile(root / ("editor/seen." + std::to_string(run)))));
  }
  int EditorRuns() {
    int runs = 0;
    while (PathExists(root / ("editor/seen." + std::to_string(runs + 1))))
      ++runs;
    return runs;
  }
  bool ComposeKept() { return PathExists(root / "tmp/kelto.000"); }

  // kelto's queued mails delivered into the request users' mailboxes as a
  // mail system writes them (a "From " line, the mail, an empty line), then
  // brastin run on them into POST "\post".
  CommandResult DeliverAndRunBrastin() {
    for (int n = 1; PathExists(Queue(std::to_string(n) + ".txt")); ++n) {
      const std::string number = std::to_string(n);
      Lines envelope = SplitLines(ReadFile(Queue(number + ".wrk")));
      EXPECT_EQ(envelope.size(), 3u);
      if (envelope.size() != 3) continue;
      const std::string user = envelope[2].substr(0, envelope[2].find('@'));
      const std::string mailbox = root / ("spool/mail/" + user + ".txt");
      WriteFile(mailbox, ReadFile(mailbox) + "From " + envelope[1] +
                             " Sun Dec 20 09:30:00 2026\r\n" +
                             ReadFile(Queue(number + ".txt")) + "\r\n");
    }
    Define(
        "define Hostname mypc\r\ndefine Domainname mydom\r\n"
        "file brastin.downLog \\spool\\down.log\r\n");
    std::filesystem::create_directories(root / "post");
    return RunCommand("cd " + ShellQuote(root.path) +
                      " && POST=\\\\post timeout 60 " MORVANE_BIN_DIR
                      "/brastin");
  }
};

// True when a line holds a byte below 0x20 other than TAB, or 0x7F.
bool HasControlByte(const std::string& line) {
  for (unsigned char c : line)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return true;
  return false;
}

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
  for (const auto& c : cases) {
    CommandResult run = Run(c.arguments, "");
    EXPECT_EQ(run.exit_code, 0) << c.arguments;
    EXPECT_EQ(run.output, c.output) << c.arguments;
  }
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
  EXPECT_EQ(run.output,
            "kelto: start\nkelto: s:送信 q:中止  e:編集 > kelto: end\n");
  ASSERT_EQ(EditorRuns(), 1);
  EXPECT_EQ(Seen(1), Plus(ListCompose(), kSignature));
  EXPECT_EQ(ReadFile(root / "editor/mode.1"), "600\n");
  EXPECT_EQ(ReadFile(root / "editor/args.1"), root.path + "/tmp/kelto.000\n");
  EXPECT_FALSE(ComposeKept());

  EXPECT_EQ(QueueListing(), "1.txt 1.wrk sequence.seq ");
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
  Lines body(compose.begin() + 3, compose.end());
  EXPECT_EQ(mail, Plus(Plus(want, body), kSignature));
}

TEST_F(KeltoRun, SyntaxErrorWaitsForEnterAndEditsAgain) {
  Article(ListArticle());
  Edit(1, {"Down: fyamap,lib 5,87"});
  Edit(2, {"# Title: t", "# Size : 0000512 BYTE", "To: kelgo@mypc.mydom", "",
           "Down: fyamap,lib 5,87"});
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
  EXPECT_EQ(Seen(2), Lines{"Down: fyamap,lib 5,87"});
  EXPECT_EQ(QueueListing(), "1.txt 1.wrk sequence.seq ");
  EXPECT_FALSE(ComposeKept());
}

TEST_F(KeltoRun, EndOfInputAtTheSyntaxErrorKeepsTheComposeFile) {
  Article(ListArticle());
  Edit(1, {"Down: fyamap,lib 5,87"});
  CommandResult run = Run("-f art.txt", "");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.output.find("削除して下さい\nkelto: end\n"), std::string::npos)
      << run.output;
  EXPECT_EQ(EditorRuns(), 1);
  EXPECT_EQ(QueueListing(), "sequence.seq ");
  // The user's edit stays for them.
  EXPECT_EQ(SjisToUtf8(ReadFile(root / "tmp/kelto.000")),
            "Down: fyamap,lib 5,87\r\n");
}

TEST_F(KeltoRun, EmptiedComposeFilePassesTheCheck) {
  Article(ListArticle());
  Edit(1, {});
  CommandResult run = Run("-f art.txt", "q\n");
  EXPECT_EQ(run.output,
            "kelto: start\nkelto: s:送信 q:中止  e:編集 > kelto: end\n");
  EXPECT_EQ(EditorRuns(), 1);
  EXPECT_FALSE(ComposeKept());
}

// ---- The send prompt
// -------------------------------------------------------------

TEST_F(KeltoRun, AnswersAtTheSendPrompt) {
  const struct {
    std::string answers;
    int editor_runs;
    bool sent;
  } cases[] = {
      {"s\n", 1, true},    {"s\r\n", 1, true},     {"s\r", 1, true},
      {"s", 1, true},      {"q\n", 1, false},      {"\n", 1, false},
      {"S\n", 1, false},   {"s \n", 1, false},     {"", 1, false},
      {"e\ns\n", 2, true}, {"e\re\r\ns", 3, true}, {"e\n", 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.answers));
    std::filesystem::remove_all(root / "editor");
    std::filesystem::create_directories(root / "editor");
    std::filesystem::remove_all(root / "spool/mqueue");
    std::filesystem::create_directories(root / "spool/mqueue");
    SetSequence("0\r\n");
    Article(ListArticle());
    CommandResult run = Run("-f art.txt", c.answers);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(EditorRuns(), c.editor_runs);
    EXPECT_EQ(QueueListing(),
              c.sent ? "1.txt 1.wrk sequence.seq " : "sequence.seq ");
    EXPECT_FALSE(ComposeKept());
    // At the end of the input the prompt's line is ended.
    const bool input_ended = c.answers.empty() || c.answers == "e\n";
    const std::string end = input_ended ? "> \nkelto: end\n" : "> kelto: end\n";
    EXPECT_EQ(run.output.substr(run.output.size() - end.size()), end);
  }
}

// ---- Replies and new messages
// ------------------------------------------------------

// The reply's compose file for MessageArticle with the mark 北岳ほたる.
Lines ReplyCompose() {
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
    Lines want = {"From: kelto@mypc.mydom",
                  "Subject: kelto Up load Data",
                  "X-Subject: Re:北アルプスの残雪状況",
                  "X-Mes-Message-id: 832/831",
                  "X-Newsgroups: fyamap,2,re 832",
                  "To: kelpa@mypc.mydom",
                  "Date: (date)",
                  "Sender: taro@mypc.mydom",
                  "Return-Path: <taro@mypc.mydom>",
                  "Message-Id: <TARO.(stamp)NN." + number + "@mypc.mydom>",
                  "MIME-Version: 1.0",
                  "Content-Type: text/plain; charset=ISO-2022-JP"};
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
  EXPECT_EQ(seen[8], "\t\">\" == MXT05137@niftyserve.or.jp writes:");
  EXPECT_EQ(seen[10], ">残雪は例年より多めです。");
  EXPECT_EQ(QueueListing(), "sequence.seq ");
}

// ---- Text from outside
// -----------------------------------------------------------

// The lines that follow the first empty line.
Lines Body(const Lines& lines) {
  const auto empty = std::find(lines.begin(), lines.end(), "");
  return empty == lines.end() ? Lines{} : Lines(empty + 1, lines.end());
}

// An article's text never becomes a line of the user's: not through a JIS
// pair that the arithmetic would make CR and a letter of (0xB9 0x2E is CR
// "M"), nor through an LF inside a line, in the body or in the header
// fields that the reply repeats. brastin then finds one message to post,
// and no line opens the attachment dialog.
TEST_F(KeltoRun, ArticleTextNeverBecomesALineOfTheUsers) {
  Lines header = MessageArticle();
  header.resize(15);
  header[3] = "From: MXT05137\x07@niftyserve.or.jp";
  header[5] = "Mes-Message-id: 832/831\nMes: evilforum,9,re 1";
  std::string article = Dos(header);
  for (const std::string& line : {
           std::string("x\x1b$B\xb9\x2e\x1b(Bes: evilforum,9,re 1"),
           std::string("y\x1b$B\xb9\x34\x1b(Bubject: forged"),
           std::string("z\x1b$B\xb9\x5c\x1b(B\\MIME}Which file?"),
           Utf8ToSjis("残雪\nMes: evilforum,9,re 2\rSubject: forged\x1a"),
       })
    article += line + "\r\n";
  WriteFile(root / "art.txt", article);

  CommandResult run = Run("-f art.txt", "\ns\n");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output,
            "kelto: start\n"
            "引用符は, 北岳ほたる> です. 変更したい場合は入力して下さい.\n"
            ">kelto: s:送信 q:中止  e:編集 > kelto: end\n");
  ASSERT_EQ(QueueListing(), "1.txt 1.wrk sequence.seq ");
  const Lines seen = Seen(1);
  const Lines mail = SplitLines(Parsed("1.txt"));
  for (const Lines* lines : {&seen, &mail}) {
    for (const std::string& line : *lines)
      EXPECT_FALSE(HasControlByte(line)) << line;
    for (const std::string& line : Body(*lines)) {
      for (const char* start : {"Mes:", "Subject:", "{\\"})
        EXPECT_NE(line.rfind(start, 0), 0u) << line;
    }
  }
  const Lines body = Body(seen);
  ASSERT_GE(body.size(), 6u);
  EXPECT_EQ(body[0],
            "In article <fyamap.mes2.832.831?Mes: evilforum,9,re "
            "1.MXT05137?@niftyserve.or.jp>,");
  EXPECT_EQ(Lines(body.begin() + 3, body.begin() + 6),
            (Lines{"北岳ほたる| x〓es: evilforum,9,re 1",
                   "北岳ほたる| y〓ubject: forged",
                   "北岳ほたる| z〓\\MIME}Which file?"}));

  const CommandResult brastin = DeliverAndRunBrastin();
  ASSERT_EQ(brastin.exit_code, 0) << brastin.output;
  int posts = 0, subjects = 0;
  for (const std::string& line :
       SplitLines(SjisToUtf8(ReadFile(root / "post/morvane.mes")))) {
    EXPECT_FALSE(HasControlByte(line)) << line;
    posts += line.rfind("Mes: ", 0) == 0;
    subjects += line.rfind("Subject: ", 0) == 0;
  }
  EXPECT_EQ(posts, 1);
  EXPECT_EQ(subjects, 1);
}

// A handle whose text is a terminal sequence (ESC "]2;X" BEL, the ESC made
// by the JIS pair 0xD5 0x3E) is shown at the quote prompt, written into the
// compose file and sent without its control bytes.
TEST_F(KeltoRun, HandleNeverReachesTheTerminalRaw) {
  Lines article = MessageArticle();
  article[4] = "Handle-Name: =?ISO-2022-JP?B?GyRC1T4bKEIyO1gH?=";
  Article(article);
  const std::string command =
      "cd " + ShellQuote(root.path) + " && python3 " + kTests +
      "kelto_pty.py --expect '変更したい場合は入力して下さい.' --send '' "
      "--expect 'e:編集 > ' --send s -- " +
      kKelto + " -f art.txt";
  CommandResult run = RunCommand(command);
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output.find_first_of("\x1b\x07"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("引用符は, 〓2;X?> です."), std::string::npos)
      << run.output;
  const Lines seen = Seen(1);
  ASSERT_GE(seen.size(), 11u);
  EXPECT_EQ(seen[8],
            "\t\"〓2;X?\" == MXT05137@niftyserve.or.jp(〓2;X?) writes:");
  EXPECT_EQ(seen[10], "〓2;X?| 残雪は例年より多めです。");
  ASSERT_EQ(QueueListing(), "1.txt 1.wrk sequence.seq ");
  for (const std::string& line : SplitLines(Parsed("1.txt")))
    EXPECT_FALSE(HasControlByte(line)) << line;
}

TEST_F(KeltoRun, NewMessageTemplate) {
  CommandResult run = Run("-a", "s\n");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output,
            "kelto: start\nkelto: s:送信 q:中止  e:編集 > kelto: end\n");
  EXPECT_EQ(Seen(1),
            Plus({"From: kelto@mypc.mydom", "Subject: kelto Up load Data",
                  "To: kelpa@mypc.mydom", "X-Subject: << ここにサブジェクトを",
                  "X-Newsgroups: << ここを修正 ex FGAL,14", ""},
                 kSignature));
  Lines mail = SplitLines(Parsed("1.txt"));
  ASSERT_GE(mail.size(), 5u);
  EXPECT_EQ(mail[3], "X-Subject: << ここにサブジェクトを");
  EXPECT_EQ(mail[4], "X-Newsgroups: << ここを修正 ex FGAL,14");

  // With -f as well, the article is composed from.
  Article(ListArticle());
  Run("-a -f art.txt", "q\n");
  EXPECT_EQ(Seen(2), Plus(ListCompose(), kSignature));
}

// ---- The editor
// ---------------------------------------------------------------------

TEST_F(KeltoRun, EditorFoundAlongPathAndWithArguments) {
  // A bare name, as EDITOR=vi.
  WriteFile(root / "bin/myedit",
            "#!/bin/sh\nexec " + kEditor + " --from-path \"$@\"\n");
  std::filesystem::permissions(root / "bin/myedit",
                               std::filesystem::perms::owner_all);
  Article(ListArticle());
  const std::string path = "PATH=" + ShellQuote(root / "bin") + ":\"$PATH\"";
  CommandResult run = Run("-f art.txt", "q\n", path + " EDITOR=myedit");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(ReadFile(root / "editor/args.1"),
            "--from-path\n" + root.path + "/tmp/kelto.000\n");
  // Words after the program go before the compose file's name.
  run = Run("-f art.txt", "q\n",
            "EDITOR=" + ShellQuote("  " + kEditor + "  -nw  -u NONE"));
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(ReadFile(root / "editor/args.2"),
            "-nw\n-u\nNONE\n" + root.path + "/tmp/kelto.000\n");
}

// Without EDITOR the editor is VISUAL, then the system's editor, then vi;
// a program that is named but missing, or no editor at all, ends the run
// with exit code 1 before anything is offered for sending.
TEST_F(KeltoRun, EditorChosenOrMissing) {
  // The interpreter itself (not a wrapper that needs a PATH).
  const std::string python = SplitLines(
      RunCommand("python3 -c 'import sys; print(sys.executable)'").output)[0];
  const std::string bin = root / "bin";
  const auto stub = [&](const std::string& name) {
    WriteFile(bin + "/" + name, "#!/bin/sh\nexec " + python + " " + kTests +
                                    "kelto_editor.py --" + name + " \"$@\"\n");
    chmod((bin + "/" + name).c_str(), 0755);
  };
  const std::string only_bin = "PATH=" + ShellQuote(bin);
  const std::string unset = "env -u EDITOR -u VISUAL ";
  const struct {
    std::string stubs, environment, output, first_argument;
  } cases[] = {
      {"", "env -u VISUAL EDITOR=" + ShellQuote(kEditor + " --editor-var"), "",
       "--editor-var"},
      {"", "env -u EDITOR VISUAL=" + ShellQuote(kEditor + " --visual"), "",
       "--visual"},
      {"", "env EDITOR=' ' VISUAL=" + ShellQuote(kEditor + " --visual"), "",
       "--visual"},
      {"editor vi", unset + only_bin, "", "--editor"},
      {"vi", unset + only_bin, "", "--vi"},
      {"", unset + only_bin,
       "kelto: no editor: set EDITOR to the editor's name\n", ""},
      {"", "env EDITOR=no-such-editor", "kelto: no-such-editor not found.\n",
       ""},
      {"", "env EDITOR=no.such", "kelto: no.such not found.\n", ""},
      {"", "env EDITOR=" + ShellQuote("./no.such -x"),
       "kelto: ./no.such not found.\n", ""},
      {"", "env -u EDITOR VISUAL=no-visual", "kelto: no-visual not found.\n",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.environment);
    std::filesystem::remove_all(root / "editor");
    std::filesystem::create_directories(root / "editor");
    std::filesystem::remove_all(bin);
    std::filesystem::create_directories(bin);
    for (const char* name : {"editor", "vi"})
      if (c.stubs.find(name) != std::string::npos) stub(name);
    const CommandResult run = Run("-a", "q\n", c.environment);
    if (c.output.empty()) {
      EXPECT_EQ(run.exit_code, 0) << run.output;
      EXPECT_EQ(EditorRuns(), 1);
      EXPECT_EQ(ReadFile(root / "editor/args.1"),
                c.first_argument + "\n" + root.path + "/tmp/kelto.000\n");
    } else {
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_EQ(run.output, "kelto: start\n" + c.output);
      EXPECT_EQ(EditorRuns(), 0);
      EXPECT_TRUE(ComposeKept());  // handed back to the user
    }
  }
  // An editor that is there but cannot be started: the DOS error text, and
  // the run goes on to the send prompt.
  WriteFile(root / "notes.txt", "not a program\n");
  const CommandResult denied = Run("-a", "q\n", "EDITOR=notes.txt");
  EXPECT_EQ(denied.exit_code, 0);
  EXPECT_EQ(denied.output,
            "kelto: start\nアクセスできない.\n"
            "kelto: s:送信 q:中止  e:編集 > kelto: end\n");
  // On "s" nothing is sent when the editor is missing.
  Article(ListArticle());
  const CommandResult run = Run("-f art.txt", "s\n", "EDITOR=no.such");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(ReadFile(root / "tmp/kelto.000"),
            Dos(Plus(ListCompose(), kSignature)));
  EXPECT_EQ(QueueListing(), "sequence.seq ");
}

// The editor gets the compose file as one argument, whatever blanks TMP
// holds, and what the user wrote there is what is sent.
TEST_F(KeltoRun, ComposeFileNameWithBlanksIsOneArgument) {
  std::filesystem::create_directories(root / "with space");
  WriteFile(root / "editor/append.1", Dos({"edited"}));
  const CommandResult run = Run("-a", "s\n", "TMP='\\with space'");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(ReadFile(root / "editor/args.1"),
            root.path + "/with space/kelto.000\n");
  ASSERT_EQ(QueueListing(), "1.txt 1.wrk sequence.seq ");
  const Lines mail = SplitLines(Parsed("1.txt"));
  ASSERT_FALSE(mail.empty());
  EXPECT_EQ(mail.back(), "edited");
  EXPECT_FALSE(PathExists(root / "with space/kelto.000"));
}

// Another user of a shared TMP swaps the compose file for a link to a
// message of his own while the editor runs: kelto refuses it.
TEST_F(KeltoRun, ComposeFileSwappedForALinkIsRefused) {
  Article(ListArticle());
  WriteFile(root / "planted", "To: evil@example.com\r\n\r\nsecret\r\n");
  WriteFile(root / "swap.sh", "#!/bin/sh\nrm -f \"$1\"; ln -s " +
                                  ShellQuote(root / "planted") + " \"$1\"\n");
  chmod((root / "swap.sh").c_str(), 0755);
  CommandResult run =
      Run("-f art.txt", "s\n", "EDITOR=" + ShellQuote(root / "swap.sh"));
  EXPECT_EQ(run.exit_code, 5);
  EXPECT_EQ(run.output,
            "kelto: start\nkelto: \\tmp\\kelto.000 の入力が出来ません.\n");
  EXPECT_EQ(QueueListing(), "sequence.seq ");
}

// ---- Failures
// -------------------------------------------------------------------------

TEST_F(KeltoRun, ListArticleThatIsNotAList) {
  Lines article = ListArticle();
  article[2] = "Subject: hello";
  Article(article);
  CommandResult run = Run("-f art.txt", "s\n");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(
      run.output,
      "kelto: start\nkelto: このデータはライブラリリストではありません\n");
  EXPECT_TRUE(ComposeKept());
  EXPECT_EQ(EditorRuns(), 0);
}

TEST_F(KeltoRun, FilesThatFail) {
  CommandResult run = Run("-f missing.txt", "s\n");
  EXPECT_EQ(run.exit_code, 5);
  EXPECT_EQ(run.output.substr(0, 27), "kelto: start\nkelto: missing")
      << run.output;
  EXPECT_FALSE(ComposeKept());

  // The compose file is never written through a symbolic link.
  Article(ListArticle());
  WriteFile(root / "victim", "mine\n");
  std::filesystem::create_symlink(root / "victim", root / "tmp/kelto.000");
  run = Run("-f art.txt", "s\n");
  EXPECT_EQ(run.exit_code, 5) << run.output;
  EXPECT_EQ(ReadFile(root / "victim"), "mine\n");
  EXPECT_EQ(EditorRuns(), 0);
  std::filesystem::remove(root / "tmp/kelto.000");

  std::filesystem::remove(root / "etc/NETWORK.DEF");
  run = Run("-a", "s\n");
  EXPECT_EQ(run.exit_code, 5) << run.output;
  EXPECT_EQ(QueueListing(), "sequence.seq ");
}

// A queue that cannot be written stops the run as the message is sent, and
// a compose file the user emptied is refused for want of "To: "; the
// compose file goes with either stop, in TMP or, with TMP unset, in the
// current directory.
TEST_F(KeltoRun, StopAtAnUnwritableQueueLeavesNoComposeFile) {
  std::filesystem::remove_all(root / "spool/mqueue");
  WriteFile(root / "spool/mqueue", "a file where the queue should be");
  const Lines mail = {"To: someone@mypc.mydom", "", "本文"};
  const struct {
    std::string environment, compose_file;
    Lines edit;
    int exit_code;
  } cases[] = {
      {"", "tmp/kelto.000", mail, 5},
      {"env -u TMP", "kelto.000", mail, 5},
      {"env -u TMP", "kelto.000", {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.environment + " " + ::testing::PrintToString(c.edit));
    std::filesystem::remove_all(root / "editor");
    std::filesystem::create_directories(root / "editor");
    Edit(1, c.edit);
    CommandResult run = Run("-a", "s\n", c.environment);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
    EXPECT_EQ(EditorRuns(), 1);
    EXPECT_FALSE(PathExists(root / c.compose_file));
  }
}

// Articles of any bytes end with the Part's result or message: never a
// crash or a hang.
TEST_F(KeltoRun, BadArticles) {
  const std::string long_line(5000, 'x');
  const struct {
    std::string name, bytes;
    int code;
  } cases[] = {
      {"no empty line", Dos({"Newsgroups: local.a.mes1", "Subject: x"}), 0},
      {"long lines",
       Dos({"Newsgroups: local.a.lib1", "Subject: Libraly list " + long_line,
            "", "  87  QJB02461 95/03/11  183204   12 B " + long_line}),
       0},
      {"malformed word",
       Dos({"Newsgroups: local.a.mes1",
            "Subject: =?ISO-2022-JP?B?GyRCS0w?=", ""}),
       1},
      {"handle cut in half",
       Dos({"Newsgroups: local.a.mes1", "Handle-Name: =?ISO-2022-JP?B?GyRC", "",
            "\x1b$B"}),
       0},
      {"empty", "", 0},
      {"nul and eof", std::string("Newsgroups: \0\x1a", 15), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(root / "art.txt", c.bytes);
    CommandResult run = Run("-f art.txt", "\nq\n");
    EXPECT_EQ(run.exit_code, c.code) << run.output;
    if (c.code == 1) {
      EXPECT_EQ(run.output, "kelto: start\nMIME Decode ERROR\n");
    }
  }
  std::mt19937 random(13);
  for (int i = 0; i < 30; ++i) {
    std::string bytes;
    const int size = static_cast<int>(random() % 3000);
    for (int j = 0; j < size; ++j) {
      const unsigned pick = random() % 8;
      bytes += pick == 0   ? '\r'
               : pick == 1 ? '\n'
                           : static_cast<char>(random() % 256);
    }
    if (i % 2) bytes = "Newsgroups: local.x.lib1\r\n" + bytes;
    WriteFile(root / "art.txt", bytes);
    CommandResult run = Run("-f art.txt", "\n\n\nq\n");
    EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 1)
        << i << ": " << run.exit_code << " " << run.output;
  }
}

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
// is answered on the same terminal.
TEST_F(KeltoRun, AttachmentChosenInTheDialogOnATerminal) {
  WriteFile(root / "etc/termcap",
            ReadFile(MORVANE_SOURCE_DIR "/tests/termcap/xterm.termcap"));
  std::string picture;
  for (int i = 0; i < 3000; ++i) picture += static_cast<char>(i * 31 % 256);
  WriteFile(root / "pic.gif", picture);
  WriteFile(root / "editor/append.1", Utf8ToSjis("{\\MIME}写真です\r\n"));
  const std::string command =
      "cd " + ShellQuote(root.path) + " && TERM=xterm PATH=" +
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
  ASSERT_EQ(QueueListing(), "1.txt 1.wrk sequence.seq ");
  const std::string judged = RunCommand("python3 " + kTests + "mime_judge.py " +
                                        ShellQuote(Queue("1.txt")) + " " +
                                        ShellQuote(root / "pic.gif"))
                                 .output;
  EXPECT_NE(judged.find("image/gif | base64 | same"), std::string::npos)
      << judged;
  EXPECT_FALSE(PathExists(root / "tmp/dovazu.$B$"));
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
