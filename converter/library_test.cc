// Data library capture: library lists and date scans fed as screens of
// lines; articles read back from display output, the work file and the
// queue.

#include "converter/library.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/sjis.h"
#include "common/text.h"
#include "converter/article.h"
#include "tests/support.h"

namespace {

// Display output told back as one text per article, in UTF-8: the group,
// how it ended (close or delete, then " NewsGrup" when the group was
// reported; open when the input left it open; abandoned when a new article
// replaced it) and its body lines; any other line as "shown: " and the line.
std::vector<std::string> Articles(const std::string& output) {
  std::vector<std::string> result;
  bool open = false, in_body = false, list = false;
  std::string group;
  std::vector<std::string> body;
  auto finish = [&](const std::string& end, size_t trailer) {
    body.resize(body.size() > trailer ? body.size() - trailer : 0);
    std::string text = group + " " + end + " {";
    for (size_t i = 0; i < body.size(); ++i)
      text +=
          (i ? "|" : "") + (body[i].empty() ? "(empty)" : SjisToUtf8(body[i]));
    result.push_back(text + "}");
    open = false;
  };
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(start, end - start);
    start = end + 1;
    if (StartsWith(line, "Path: ")) {
      if (open) finish("abandoned", 0);
      open = true, in_body = false, list = false, body.clear();
    } else if (open && !in_body) {
      if (StartsWith(line, "Newsgroups: ")) group = line.substr(12);
      if (StartsWith(line, "Subject: Libraly list (")) list = true;
      in_body = line.empty();
    } else if (open && line == "------ close -------") {
      finish("close", list ? 1 : 4);
    } else if (open && line == "------ delete ------") {
      finish("delete", 1);
    } else if (open) {
      body.push_back(line);
    } else if (!result.empty() &&
               line == ProgramName() + ": NewsGrup <" + group + ">") {
      result.back() += " NewsGrup";
    } else {
      result.push_back("shown: " + SjisToUtf8(line));
    }
  }
  if (open) finish("open", 0);
  return result;
}

struct LibraryTest : ::testing::Test {
  ScratchDir root;
  TrackerState state;

  void SetUp() override {
    unsetenv("MORVANE_ROOT");
    setenv("ETC", (root / "etc").c_str(), 1);
    setenv("TMP", (root / "tmp").c_str(), 1);
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("USER", "taro", 1);
    WriteFile(root / "etc/NETWORK.DEF",
              "directory SpoolDir " + (root / "spool") +
                  "\r\ndefine Hostname mypc\r\ndefine Domainname mydom\r\n");
    std::filesystem::create_directories(root / "spool/mqueue");
    std::filesystem::create_directories(root / "tmp");
    std::filesystem::create_directories(root / "home");
    state.CallDate = "93/12/05 09:30";
    state.WorkFileName = EnvDirectory("TMP") + "morvane.000";
    state.TopGroup = "local.";
    state.ForumTitle = "Forum"_sj;
    state.ForumCode = "fgal";
    state.LibraryNumber = "5";
    state.LibraryMode = true;
  }
  void TearDown() override {
    (void)DosClose(state.WorkFile);
    for (const char* name : {"ETC", "TMP", "HOME", "USER"}) unsetenv(name);
  }

  // Leaves the open article without a trailer, as a new call would.
  void Abandon() {
    state.ArticleOpen = state.CaptureOn = state.ArticleHasBody = false;
    state.DateScanMode = false;
  }
  // Feeds the lines, given in UTF-8 (ASCII control bytes as they are).
  void Feed(const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
      CaptureLibraryLine(state, Utf8ToSjis(line));
  }
  std::vector<std::string> Shown(const std::vector<std::string>& lines) {
    state.DisplayOnly = true;
    testing::internal::CaptureStdout();
    Feed(lines);
    DosFlushOutput();
    return Articles(testing::internal::GetCapturedStdout());
  }
  // The queued news mails in the order of their sequence numbers.
  std::vector<std::string> Queue() {
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(root / "spool/mqueue"))
      if (entry.path().extension() == ".txt")
        names.push_back(entry.path().string());
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
      return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    std::vector<std::string> texts;
    for (const std::string& name : names) texts.push_back(ReadFile(name));
    return texts;
  }
};

const std::string kMenu = "データライブラリ (1:データ一覧  2:キーワード検索";
const std::string kHeading = "番号  ID       登録日付 バイト  参照  データ名";
const std::string kActionPrompt = "処理 (1:ダウンロード  E:終了)";
const std::string kScanHeading =
    "番号  ID       登録日付 バイト  参照   データ名";

TEST_F(LibraryTest, AListBecomesOneArticle) {
  const std::vector<std::string> screens = {
      kMenu,
      "",
      kHeading,
      "1 ABC12345 93/12/01  1234   10 A.LZH",
      "2",
      "3",
      "番号 (改行で次頁)",
      "＞",
      "◆番号又はコマンドを入力して下さい◆",
      "4",
      "5",
      kActionPrompt,
      "6"};
  EXPECT_EQ(Shown(screens),
            std::vector<std::string>{
                "local.fgal.lib5 close {1 ABC12345 93/12/01  1234   10 "
                "A.LZH|2|3|4|5} NewsGrup"});

  state.DisplayOnly = false;
  testing::internal::CaptureStdout();
  Feed(screens);
  DosFlushOutput();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            ProgramName() + ": NewsGrup <local.fgal.lib5>\n");
  ASSERT_EQ(Queue().size(), 1u);
  const std::string article = ReadFile(root / "tmp/morvane.000");
  const size_t body = article.find("\r\n\r\n");
  ASSERT_NE(body, std::string::npos);
  EXPECT_EQ(article.substr(body + 4),
            "1 ABC12345 93/12/01  1234   10 A.LZH\r\n2\r\n3\r\n4\r\n5\r\n"
            "\r\n");
}

TEST_F(LibraryTest, PromptsAfterTheListEndIt) {
  const std::string enders[] = {
      kActionPrompt,
      "データ名：",
      "処理 (1:検索  2:キー一覧  E:終了)",
      "続き (改行で表示　E:終了)",
      "◆次頁はありません◆",
      "番号　総数　登録済　最新　　ライブラリ名",
  };
  for (const std::string& ender : enders) {
    EXPECT_EQ(Shown({kMenu, kHeading, "1", ender, "2"}),
              std::vector<std::string>{"local.fgal.lib5 close {1} NewsGrup"})
        << ender;
  }
  // Without list lines the article is dropped.
  EXPECT_EQ(Shown({kMenu, kHeading, kActionPrompt}),
            std::vector<std::string>{"local.fgal.lib5 delete {}"});
}

TEST_F(LibraryTest, TheChosenLibraryNamesTheGroup) {
  struct Case {
    std::string echo, library;
  } cases[] = {{"＞3", "3"}, {"＞1\b3", "3"}, {"＞12", "12"}, {"＞", "5"}};
  for (const Case& c : cases) {
    state.LibraryNumber = "5";
    state.LibraryNumberPending = true;
    EXPECT_EQ(
        Shown({c.echo, kMenu, kHeading, "1"}),
        std::vector<std::string>{"local.fgal.lib" + c.library + " open {1}"})
        << c.echo;
    Abandon();
  }
  // Taken once: a later echo is no library.
  state.LibraryNumberPending = true;
  Feed({"＞3", "＞4"});
  EXPECT_EQ(state.LibraryNumber, "3");
  EXPECT_FALSE(state.LibraryNumberPending);
}

TEST_F(LibraryTest, LinesWithoutAnOpenListAreDropped) {
  EXPECT_EQ(Shown({kHeading, "1", "2"}), std::vector<std::string>{});
  EXPECT_TRUE(state.CaptureOn);
  EXPECT_EQ(Shown({kActionPrompt}), std::vector<std::string>{});
  // The menu alone takes no lines until the heading.
  EXPECT_EQ(Shown({kMenu, "menu text", kHeading, "1", kActionPrompt}),
            std::vector<std::string>{"local.fgal.lib5 close {1} NewsGrup"});
}

TEST_F(LibraryTest, MenuAgainAbandonsTheOpenList) {
  const std::vector<std::string> screens = {
      kMenu, kHeading, "lost", kMenu, kHeading, "kept", kActionPrompt};
  EXPECT_EQ(Shown(screens), (std::vector<std::string>{
                                "local.fgal.lib5 abandoned {lost}",
                                "local.fgal.lib5 close {kept} NewsGrup"}));
  state.DisplayOnly = false;
  testing::internal::CaptureStdout();
  Feed(screens);
  DosFlushOutput();
  (void)testing::internal::GetCapturedStdout();
  const std::vector<std::string> queue = Queue();
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_NE(queue[0].find("Nkept\r\n"), std::string::npos);
  EXPECT_EQ(queue[0].find("lost"), std::string::npos);
}

TEST_F(LibraryTest, DateScanTakesItsWholeListing) {
  EXPECT_EQ(Shown({"LIB>SCAN DATE:931201", "検索キー (漢字10字以内/1KEY)", "：",
                   kScanHeading, "1 ABC12345 93/12/01", "＞",
                   "◆番号又はコマンドを入力して下さい◆", kActionPrompt}),
            std::vector<std::string>{
                "local.fgal.lib5 open {1 ABC12345 "
                "93/12/01|◆番号又はコマンドを入力して下さい◆|処理 "
                "(1:ダウンロード  E:終了)}"});
  EXPECT_TRUE(state.DateScanMode);
  // Ended by a command: submitted, and the scan is over.
  testing::internal::CaptureStdout();
  CloseArticle(state);
  DosFlushOutput();
  (void)testing::internal::GetCapturedStdout();
  EXPECT_FALSE(state.DateScanMode);
  EXPECT_EQ(Shown({"after"}), std::vector<std::string>{});
}

TEST_F(LibraryTest, DateScanThatFindsNothing) {
  EXPECT_EQ(Shown({"LIB>SCAN DATE:931201", "－該当するデータはありません－",
                   kHeading, "1"}),
            std::vector<std::string>{});
  EXPECT_FALSE(state.DateScanMode);
  EXPECT_FALSE(state.ArticleOpen);
}

// A scan line before the listing's heading has no article: it is shown in
// display mode and goes nowhere otherwise, however the work file stands.
TEST_F(LibraryTest, DateScanLineBeforeItsHeading) {
  EXPECT_EQ(Shown({"LIB>SCAN DATE:931201", "early"}),
            std::vector<std::string>{"shown: early"});
  EXPECT_FALSE(state.ArticleHasBody);
  Abandon();

  state.DisplayOnly = false;
  testing::internal::CaptureStdout();
  Feed({"LIB>SCAN DATE:931201", "early"});  // no work file yet
  CloseArticle(state);
  Abandon();
  // After an item that closed the work file.
  Feed({kMenu, kHeading, "1", kActionPrompt, "LIB>SCAN DATE:931201", "late"});
  CloseArticle(state);
  DosFlushOutput();
  (void)testing::internal::GetCapturedStdout();
  const std::vector<std::string> queue = Queue();
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue[0].find("early"), std::string::npos);
  EXPECT_EQ(queue[0].find("late"), std::string::npos);
}

// Any bytes at all: half lines, screen texts cut short or with garbage after
// them, lines past the short-text limit.
TEST_F(LibraryTest, NoiseNeverBreaksTheCapture) {
  const std::string pieces[] = {
      Utf8ToSjis(kMenu),
      Utf8ToSjis(kHeading),
      Utf8ToSjis(kScanHeading),
      Utf8ToSjis(kActionPrompt),
      "LIB>SCAN DATE:",
      std::string("－該当するデータはありません－"_sj),
      std::string("＞"_sj),
      std::string("\b"),
      std::string("\x81"),
      std::string(300, 'A'),
      std::string("\0\xff\x81\x40", 4),
  };
  uint32_t seed = 54321;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (bool display : {true, false}) {
    state.DisplayOnly = display;
    testing::internal::CaptureStdout();
    for (int i = 0; i < 3000; ++i) {
      std::string line;
      for (uint32_t p = 0, parts = next() % 3; p < parts; ++p) {
        const std::string& piece = pieces[next() % std::size(pieces)];
        line += piece.substr(0, next() % (piece.size() + 1));
      }
      if (next() % 7 == 0) state.LibraryNumberPending = true;
      if (next() % 50 == 0) CloseArticle(state);
      CaptureLibraryLine(state, line);
    }
    CloseArticle(state);
    DosFlushOutput();
    (void)testing::internal::GetCapturedStdout();
  }
  EXPECT_FALSE(state.ArticleOpen);
}

}  // namespace
