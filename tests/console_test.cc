// The programs on a UTF-8 terminal, run as a person runs them: under a
// pseudo-terminal (tests/console_pty.py, tests/mime_dialog_pty.py) with
// LANG=C.UTF-8 the screen reads as UTF-8 text; with LANG=C, with
// MORVANE_CONSOLE=sjis and with the output on a pipe it is the Shift-JIS it
// always was. Expected screens are judged by iconv; kelto's compose file
// goes to the test editor in UTF-8 and reaches the queue as a Shift-JIS
// user's edit would.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/kanji.h"
#include "common/sjis.h"
#include "tests/queue_support.h"
#include "tests/support.h"

namespace {

using Steps = std::vector<std::pair<std::string, std::string>>;

const std::string kBin = MORVANE_BIN_DIR;
const std::string kTests = MORVANE_SOURCE_DIR "/tests/";
// The locale of a run; Python's drivers must not make LANG=C a UTF-8 one
// for the program they start.
const std::string kUtf8 =
    "env -u LC_ALL -u LC_CTYPE PYTHONCOERCECLOCALE=0 LANG=C.UTF-8 ";
const std::string kPlain =
    "env -u LC_ALL -u LC_CTYPE PYTHONCOERCECLOCALE=0 LANG=C ";

// Bytes as a terminal shows them: every LF comes out as CR LF.
std::string OnScreen(const std::string& bytes) {
  std::string shown;
  for (char c : bytes) {
    if (c == '\n') shown += '\r';
    shown += c;
  }
  return shown;
}

std::string IconvToUtf8(const std::string& sjis) {
  return RunFilter("iconv -f CP932 -t UTF-8", sjis);
}

// Drops the lines that differ from one run to the next.
std::string Steady(const std::string& queued) {
  std::string kept;
  size_t start = 0;
  while (start < queued.size()) {
    size_t end = queued.find('\n', start);
    end = end == std::string::npos ? queued.size() : end + 1;
    const std::string line = queued.substr(start, end - start);
    if (line.rfind("Date: ", 0) != 0 && line.rfind("Message-Id: ", 0) != 0)
      kept += line;
    start = end;
  }
  return kept;
}

struct ConsoleRun : QueueTree {
  void SetUp() override {
    QueueTree::SetUp();
    setenv("HOME", "\\home", 1);
    WriteFile(root / "home/SIGNATUR", SjisLines({"佐藤　健"}, "\r\n"));
    std::filesystem::create_directories(root / "editor");
    setenv("KELTO_EDITOR_DIR", (root / "editor").c_str(), 1);
    setenv("EDITOR", ("python3 " + kTests + "kelto_editor.py").c_str(), 1);
    unsetenv("MORVANE_CONSOLE");
    SetSequence("0\r\n");
  }
  void TearDown() override {
    for (const char* name : {"KELTO_EDITOR_DIR", "EDITOR", "MORVANE_CONSOLE"})
      unsetenv(name);
    QueueTree::TearDown();
  }

  // Runs the command in the tree under a pseudo-terminal, with the
  // environment words before it; the screen, byte for byte.
  std::string Pty(const std::string& environment, const std::string& command,
                  const Steps& steps = {}, const char* codec = "utf-8") {
    std::string line = "cd " + ShellQuote(root.path) + " && " + environment +
                       "python3 " + kTests + "console_pty.py " +
                       ShellQuote(root / "screen") + " --code " + codec;
    for (const auto& [expect, send] : steps)
      line += " --expect " + ShellQuote(expect) + " --send " + ShellQuote(send);
    line += " -- " + command;
    exit_code = RunCommand(line).output;
    return ReadFile(root / "screen");
  }
  // The same with the output on a pipe and the input from a file.
  std::string Pipe(const std::string& environment, const std::string& command,
                   const std::string& input = "") {
    WriteFile(root / "input", input);
    return RunCommand("cd " + ShellQuote(root.path) + " && " + environment +
                      command + " < input")
        .output;
  }
  std::string exit_code;
};

// ---- Messages of every program
// ---------------------------------------------------------------------

TEST_F(ConsoleRun, MessagesReadAsJapaneseOnlyOnAUtf8Terminal) {
  struct Case {
    const char* command;
    const char* shows;  // a line of the output, in UTF-8
    bool without_network_def;
  };
  const Case cases[] = {
      {"morvane -f call.log", "morvane: NETWORK.DEF の所在が確認出来ません.",
       true},
      {"kelto -a", "kelto: 以下に示すディレクトリに作成して下さい.", true},
      {"brastin", "brastin: NETWORK.DEF の所在が確認出来ません.", true},
      {"sorvidet", "sorvidet: NETWORK.DEF の所在が確認出来ません.", true},
      {"morvane -f", "morvane: -f parameterを指定して下さい.", false},
      {"kelto -f", "kelto: -f parameterを指定して下さい.", false},
  };
  WriteFile(root / "call.log", "");
  const std::string network_def = ReadFile(root / "etc/NETWORK.DEF");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    if (c.without_network_def)
      std::filesystem::remove(root / "etc/NETWORK.DEF");
    else
      WriteFile(root / "etc/NETWORK.DEF", network_def);
    const std::string command = kBin + "/" + c.command;
    const std::string sjis = Pipe(kUtf8, command);
    ASSERT_NE(sjis.find(Utf8ToSjis(c.shows)), std::string::npos) << sjis;
    const std::string utf8 = IconvToUtf8(sjis);
    ASSERT_NE(utf8.find(c.shows), std::string::npos) << utf8;

    // Standard error shares the terminal: after the help text, the host
    // paths searched for NETWORK.DEF.
    std::string searched;
    if (c.without_network_def) {
      const std::string command_line = c.command;
      const std::string program =
          command_line.substr(0, command_line.find(' '));
      for (const char* place : {"/etc/NETWORK.DEF", "/NETWORK.DEF"})
        searched += program + ": " + root.path + place +
                    ": No such file or directory\r\n";
    }
    EXPECT_EQ(Pty(kUtf8, command), OnScreen(utf8) + searched);
    EXPECT_EQ(Pty(kUtf8 + "LC_ALL=C.utf8 ", command),
              OnScreen(utf8) + searched);
    EXPECT_EQ(Pty(kPlain, command), OnScreen(sjis) + searched);
    EXPECT_EQ(Pty(kUtf8 + "MORVANE_CONSOLE=sjis ", command),
              OnScreen(sjis) + searched);
    EXPECT_EQ(Pty(kPlain + "MORVANE_CONSOLE=utf8 ", command),
              OnScreen(utf8) + searched);
    EXPECT_EQ(Pipe(kUtf8 + "MORVANE_CONSOLE=utf8 ", command), utf8);
    EXPECT_EQ(Pipe(kPlain, command), sjis);
  }
}

// ---- kelto's prompts, answers and compose file
// ---------------------------------------------------------------------

// A conference message as the news system stores it (body in Shift-JIS).
void WriteMessageArticle(const ScratchDir& root) {
  WriteFile(
      root / "art.txt",
      SjisLines({"Newsgroups: local.fyamap.mes2",
                 "Subject: =?ISO-2022-JP?B?GyRCO0RAYxsoSg==?=",
                 "From: MXT05137@niftyserve.or.jp",
                 "Handle-Name: =?ISO-2022-JP?B?GyRCS0wzWSRbJD8kaxsoSg==?=",
                 "Mes-Message-id: 832/831", "", "残雪は例年より多めです。", "",
                 "---- morvane 自動News化 System -------------"},
                "\r\n"));
}

TEST_F(ConsoleRun, KeltoAsksAndTakesJapaneseTypedInUtf8) {
  WriteMessageArticle(root);
  const Steps steps = {{"変更したい場合は入力して下さい.", "山＞ "},
                       {"e:編集 > ", "s"}};
  const std::string screen = Pty(kUtf8, kBin + "/kelto -f art.txt", steps);
  EXPECT_EQ(exit_code, "0\n") << screen;
  EXPECT_EQ(screen,
            "kelto: start\r\n"
            "引用符は, 北岳ほたる> です. 変更したい場合は入力して下さい.\r\n"
            ">山＞ \r\n"
            "kelto: s:送信 q:中止  e:編集 > s\r\n"
            "kelto: end\r\n");
  // The editor saw the compose file in UTF-8, the typed quote mark in it.
  const std::string seen = ReadFile(root / "editor/seen.1");
  EXPECT_NE(seen.find("山＞ | 残雪は例年より多めです。\r\n"), std::string::npos)
      << seen;
  EXPECT_FALSE(PathExists(root / "tmp/kelto.utf"));
  EXPECT_FALSE(PathExists(root / "tmp/kelto.000"));
  const std::string mail = Parsed("1.txt");
  EXPECT_NE(mail.find("\n山＞ | 残雪は例年より多めです。\n"), std::string::npos)
      << mail;

  // Answers from a file and output on a pipe: Shift-JIS throughout.
  std::filesystem::remove_all(root / "editor");
  std::filesystem::create_directories(root / "editor");
  const std::string output =
      Pipe(kUtf8, kBin + "/kelto -f art.txt", Utf8ToSjis("山＞ \ns\n"));
  EXPECT_NE(output.find(Utf8ToSjis("変更したい場合は入力して下さい.")),
            std::string::npos);
  EXPECT_NE(ReadFile(root / "editor/seen.1")
                .find(Utf8ToSjis("山＞ | 残雪は例年より多めです。\r\n")),
            std::string::npos);
  EXPECT_EQ(Steady(ReadFile(Queue("2.txt"))), Steady(ReadFile(Queue("1.txt"))));
}

TEST_F(ConsoleRun, ComposeFileEditedInUtf8ReachesTheQueueAsShiftJis) {
  // A list whose titles hold half-width katakana and a code of the NEC
  // selection (0xED40) that the code page also has as 0xFA5C.
  const std::string nec = "\xED\x40";
  WriteFile(root / "list.txt",
            SjisLines({"Newsgroups: local.fyamap.lib5",
                       "Subject: Libraly list (95/03/12 22:47)",
                       "From: taro@mypc.mydom", ""},
                      "\r\n") +
                Utf8ToSjis("  87  QJB02461 95/03/11  183204   12 B "
                           "ｶﾗｻﾜの朝焼け（JPEG）") +
                "\r\n" +
                Utf8ToSjis("  85  MXT05137 95/02/26    4410   58 T 冬の") +
                nec + Utf8ToSjis("撮影記") + "\r\n");
  // The same edit twice: typed in UTF-8 on a UTF-8 terminal, and typed in
  // Shift-JIS on a Shift-JIS one. Both users delete nothing and add a
  // Japanese line before the signature.
  const std::string added = "# メモ: ﾃｽﾄ、涸沢の写真です";
  const std::string title = "# Title: ｶﾗｻﾜの朝焼け（JPEG）\r\n";
  struct Run {
    std::string environment;
    std::string added;
    const char* codec;
    std::string title;  // as the editor sees it
  };
  const Run runs[] = {{kUtf8, added, "utf-8", title},
                      {kUtf8 + "MORVANE_CONSOLE=sjis ", Utf8ToSjis(added),
                       "cp932", Utf8ToSjis(title)}};
  for (const Run& run : runs) {
    SCOPED_TRACE(run.environment);
    std::filesystem::remove_all(root / "editor");
    std::filesystem::create_directories(root / "editor");
    // The editor's run 1 adds the line in its own code; the check passes.
    WriteFile(root / "editor/append.1", run.added + "\r\n");
    const std::string screen = Pty(run.environment, kBin + "/kelto -f list.txt",
                                   {{"e:編集 > ", "s"}}, run.codec);
    EXPECT_EQ(exit_code, "0\n") << screen;
    EXPECT_NE(ReadFile(root / "editor/seen.1").find(run.title),
              std::string::npos);
  }
  const std::string first = ReadFile(Queue("1.txt"));
  EXPECT_EQ(Steady(first), Steady(ReadFile(Queue("2.txt"))));
  EXPECT_NE(first.find(Utf8ToSjis("ｶﾗｻﾜ")), std::string::npos);
  // The NEC code came back as it was, not as its other form.
  ASSERT_NE(SjisToJis(nec), SjisToJis("\xFA\x5C"));
  EXPECT_NE(first.find(SjisToJis(Utf8ToSjis("# Title: 冬の") + nec +
                                 Utf8ToSjis("撮影記"))),
            std::string::npos)
      << Hex(first);
  const std::string mail = Parsed("1.txt");
  EXPECT_NE(mail.find("\n# メモ: "), std::string::npos) << mail;
  EXPECT_NE(mail.find("涸沢の写真です\n"), std::string::npos) << mail;
  EXPECT_NE(mail.find("\nDown: fyamap,lib 5,87\n"), std::string::npos);
  EXPECT_FALSE(PathExists(root / "tmp/kelto.utf"));
}

TEST_F(ConsoleRun, ComposeFileCopyIsUtf8AndEditsComeBack) {
  WriteMessageArticle(root);
  // Run 1 sees the copy; the user rewrites it in UTF-8, a character with no
  // Shift-JIS form among the edit; run 2 sees what came back.
  WriteFile(root / "editor/edit.1",
            "To: hanako@mypc.mydom\r\nSubject: 返事\r\n\r\n"
            "了解です 😀 ｶﾅ\r\n");
  Pty(kUtf8, kBin + "/kelto -f art.txt",
      {{"変更したい場合は入力して下さい.", ""},
       {"e:編集 > ", "e"},
       {"e:編集 > ", "s"}});
  EXPECT_EQ(exit_code, "0\n");
  EXPECT_EQ(ReadFile(root / "editor/seen.2"),
            "To: hanako@mypc.mydom\r\nSubject: 返事\r\n\r\n"
            "了解です ? ｶﾅ\r\n");
  const std::string queued = ReadFile(Queue("1.txt"));
  EXPECT_NE(queued.find(SjisToJis(Utf8ToSjis("了解です ? ｶﾅ"))),
            std::string::npos)
      << Hex(queued);
}

// ---- The MIME dialog
// ---------------------------------------------------------------------

TEST_F(ConsoleRun, MimeDialogMenusAndATypedJapaneseFileName) {
  const std::string work = root / "work";
  std::filesystem::create_directories(work);
  WriteFile(root / "etc/termcap", ReadFile(kTests + "termcap/ansi.termcap"));
  // The file's host name is its Shift-JIS bytes, as the programs name it.
  WriteFile(work + "/" + Utf8ToSjis("画像.gif"), "GIF89a");
  WriteFile(work + "/message",
            "To: hanako@example.jp\r\nSubject: files\r\n\r\n{\\MIME}\r\n");
  const auto dialog = [&](const std::string& environment,
                          const std::vector<std::string>& answers) {
    std::string command =
        "cd " + ShellQuote(work) + " && " + environment +
        "TERM=ansi PATH=" + ShellQuote(kBin + ":/usr/bin:/bin") + " python3 " +
        kTests + "mime_dialog_pty.py " + ShellQuote(root / "screen") + " " +
        kBin + "/../tests/mime_dialog_driver message --";
    for (const std::string& answer : answers)
      command += " " + ShellQuote(answer);
    EXPECT_EQ(RunCommand(command).output, "0\n");
    return ReadFile(root / "screen");
  };
  const std::vector<std::string> answers = {"*.gif", "画像.gif", "?", "ba",
                                            "?",     "i",        "g"};
  const std::string utf8 = dialog(kUtf8 + "MORVANE_CONSOLE=auto ", answers);
  const std::string rule = "\x1b[20;1H\x1b[K" + std::string(80, '-');
  for (const char* shown :
       {"選択可能なものは以下のものです: [\\work\\]", "画像.gif        ",
        "8bit              - Text File (SJIS) を JIS 変換して入れます",
        "binary            - base64 と同じ動作",
        "application       - Application (ファイル名付で解凍が可能)",
        "audio             - 音声データ  (/dev/audio)"})
    EXPECT_NE(utf8.find(shown), std::string::npos) << shown << "\n" << utf8;
  EXPECT_NE(utf8.find(rule), std::string::npos);
  EXPECT_EQ(utf8.find("file not found"), std::string::npos);
  EXPECT_NE(Parsed("1.txt").find("image/gif"), std::string::npos);

  // With LANG=C the screen is Shift-JIS, and what is typed is taken as it
  // is typed.
  std::filesystem::remove_all(root / "spool/mqueue");
  std::filesystem::create_directories(root / "spool/mqueue");
  SetSequence("0\r\n");
  const std::string sjis =
      dialog(kPlain + "MORVANE_CONSOLE=auto ", {"*.gif", "EOF"});
  EXPECT_NE(sjis.find(Utf8ToSjis("選択可能なものは以下のものです: [\\work\\]")),
            std::string::npos);
  EXPECT_NE(sjis.find(Utf8ToSjis("画像.gif")), std::string::npos);
  EXPECT_NE(sjis.find(rule), std::string::npos);
}

}  // namespace
