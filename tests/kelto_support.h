// The kelto tests' tree: articles as the news system stores them, the
// test editor (tests/kelto_editor.py) playing the user's edits, and kelto
// run on them as a process.
#ifndef MORVANE_TESTS_KELTO_SUPPORT_H_
#define MORVANE_TESTS_KELTO_SUPPORT_H_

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

// Each program's fixture in a namespace of its own: one test binary links
// them all.
namespace kelto_tests {

using Lines = std::vector<std::string>;

inline const std::string kKelto = MORVANE_BIN_DIR "/kelto";
inline const std::string kMorvane = MORVANE_BIN_DIR "/morvane";
inline const std::string kTests = MORVANE_SOURCE_DIR "/tests/";
inline const std::string kEditor = "python3 " + kTests + "kelto_editor.py";
inline const Lines kSignature = {"佐藤　健", "  山歩きの会 会報係"};

// Splits at "\n", dropping one "\r" before it; no last empty piece.
inline Lines SplitLines(const std::string& text) {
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
inline std::string Dos(const Lines& lines) { return SjisLines(lines, "\r\n"); }

// A message article as the news system stores it: the converter's header
// with submission's and delivery's lines, Japanese in encoded words, the
// body in Shift-JIS.
inline Lines MessageArticle() {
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

inline Lines ListArticle() {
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
inline Lines ListCompose() {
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

inline Lines Plus(Lines lines, const Lines& more) {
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
  // in UTF-8, its standard error in Errors(). The environment may set PATH:
  // timeout is found before.
  CommandResult Run(const std::string& arguments, const std::string& answers,
                    const std::string& environment = "") {
    WriteFile(root / "answers", answers);
    CommandResult result =
        RunCommand("cd " + ShellQuote(root.path) + " && " + environment +
                   " \"$(command -v timeout)\" 60 " + kKelto + " " + arguments +
                   " < answers 2> stderr");
    result.output = SjisToUtf8(result.output);
    return result;
  }
  std::string Errors() { return ReadFile(root / "stderr"); }
  // The line that names a draft kept at the end of a run.
  std::string DraftKept(const std::string& path = "") {
    return "kelto: " + (path.empty() ? root / "tmp/kelto.000" : path) +
           ": not sent, the draft is kept\n";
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
inline bool HasControlByte(const std::string& line) {
  for (unsigned char c : line)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return true;
  return false;
}

}  // namespace kelto_tests

#endif  // MORVANE_TESTS_KELTO_SUPPORT_H_
