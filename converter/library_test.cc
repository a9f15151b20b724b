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
#include "converter/capture_test_support.h"
#include "tests/support.h"

namespace {

// The base SetUp runs first, then the fixture points the shared feed at CaptureLibraryLine and
// picks library 5, which is why the groups expected below end in lib5 unless a test feeds another
// number.
struct LibraryTest : CaptureTree {
  void SetUp() override {
    CaptureTree::SetUp();
    capture = CaptureLibraryLine;
    state.LibraryNumber = "5";
    state.LibraryMode = true;
  }
};

// Longer than the menu text CaptureLibraryLine looks for, which it matches as a prefix.
const std::string kMenu = "データライブラリ (1:データ一覧  2:キーワード検索";
// Two spaces stand before the last column here and three in kScanHeading. The data list heading is
// matched only up to 参照, so both strings pass for it, but only kScanHeading passes for the date
// scan's.
const std::string kHeading = "番号  ID       登録日付 バイト  参照  データ名";
const std::string kActionPrompt = "処理 (1:ダウンロード  E:終了)";
const std::string kScanHeading =
    "番号  ID       登録日付 バイト  参照   データ名";

// The menu opens the article and the heading turns capture on. The empty line and the three
// prompts amid the list are skipped without ending it, and "6" comes after the closing prompt, so
// it is dropped.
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

  // The same screens again outside display mode, where the article goes to the work file and the
  // queue.
  state.DisplayOnly = false;
  testing::internal::CaptureStdout();
  Feed(screens);
  DosFlushOutput();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            ProgramName() + ": NewsGrup <local.fgal.lib5>\n");
  ASSERT_EQ(Queue().size(), 1u);
  (void)DosClose(state.WorkFile);  // kept open for the next item until then
  const std::string article = ReadFile(root / "tmp/morvane.000");
  // The first empty line ends the article's headers; adding 4 steps over its two CR LF pairs to
  // the body.
  const size_t body = article.find("\r\n\r\n");
  ASSERT_NE(body, std::string::npos);
  EXPECT_EQ(article.substr(body + 4),
            "1 ABC12345 93/12/01  1234   10 A.LZH\r\n2\r\n3\r\n4\r\n5\r\n"
            "\r\n");
}

// The last entry is not in kListEnders: the library list heading closes the article in a branch of
// its own. The "2" fed after each ender shows that capture has really stopped.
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

// The backspace in the second echo takes back the 1, leaving 3. A bare prompt returns before the
// pending number is looked at, so library 5 stays.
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
    // No ender was fed, so the list is still open; left so, the next case's menu line would find
    // it and abandon it.
    Abandon();
  }
  // Taken once: a later echo is no library.
  state.LibraryNumberPending = true;
  // The first echo clears the pending flag, so "＞4" falls through to the check that skips prompt
  // lines.
  Feed({"＞3", "＞4"});
  EXPECT_EQ(state.LibraryNumber, "3");
  EXPECT_FALSE(state.LibraryNumberPending);
}

// A list line needs both an open article and capture turned on. The heading gives only the second,
// and the menu only the first.
TEST_F(LibraryTest, LinesWithoutAnOpenListAreDropped) {
  EXPECT_EQ(Shown({kHeading, "1", "2"}), std::vector<std::string>{});
  EXPECT_TRUE(state.CaptureOn);
  EXPECT_EQ(Shown({kActionPrompt}), std::vector<std::string>{});
  // The menu alone takes no lines until the heading.
  EXPECT_EQ(Shown({kMenu, "menu text", kHeading, "1", kActionPrompt}),
            std::vector<std::string>{"local.fgal.lib5 close {1} NewsGrup"});
}

// In display mode the abandoned list is still reported; in the queue it must leave neither an item
// of its own nor text in the one that follows.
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

// While the scan lasts, the checks for list prompts and enders are not reached, so the number
// prompt and the action prompt count as listing lines. Only the bare prompt, the scan's two own
// prompts and the heading are left out.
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
  // No line fed here ends the scan, so closing the article has to clear DateScanMode as well.
  CloseArticle(state);
  DosFlushOutput();
  (void)testing::internal::GetCapturedStdout();
  EXPECT_FALSE(state.DateScanMode);
  // Were the scan still on, this line would be shown even without an article.
  EXPECT_EQ(Shown({"after"}), std::vector<std::string>{});
}

// The notice ends the scan, so the heading after it is read as a data list's: it turns capture on
// but opens no article, and "1" is dropped.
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
  // The early line is written directly, not as a list line, so it must not mark an article as
  // having a body.
  EXPECT_FALSE(state.ArticleHasBody);
  Abandon();

  state.DisplayOnly = false;
  testing::internal::CaptureStdout();
  Feed({"LIB>SCAN DATE:931201", "early"});  // no work file yet
  // The scan has to be over before the next feed, or the menu line would be taken as a scan line
  // and open no list.
  CloseArticle(state);
  Abandon();
  // After an item that closed the work file.
  Feed({kMenu, kHeading, "1", kActionPrompt, "LIB>SCAN DATE:931201", "late"});
  CloseArticle(state);
  DosFlushOutput();
  (void)testing::internal::GetCapturedStdout();
  const std::vector<std::string> queue = Queue();
  // The one item is the list holding "1"; the late line must not be added to it after it was
  // closed.
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue[0].find("early"), std::string::npos);
  EXPECT_EQ(queue[0].find("late"), std::string::npos);
}

// Any bytes at all: half lines, screen texts cut short or with garbage after
// them, lines past the short-text limit.
TEST_F(LibraryTest, NoiseNeverBreaksTheCapture) {
  // These go straight to CaptureLibraryLine, so the screen texts are converted to Shift-JIS here.
  // The last piece needs its explicit length because it starts with a NUL.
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
  // The fixed seed makes every run feed the same lines. The shift drops the generator's low bits,
  // which repeat after short periods.
  uint32_t seed = 54321;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (bool display : {true, false}) {
    state.DisplayOnly = display;
    testing::internal::CaptureStdout();
    for (int i = 0; i < 3000; ++i) {
      std::string line;
      // Zero to two pieces, each cut at a random length from nothing to whole, so empty lines and
      // split characters occur too.
      for (uint32_t p = 0, parts = next() % 3; p < parts; ++p) {
        const std::string& piece = pieces[next() % std::size(pieces)];
        line += piece.substr(0, next() % (piece.size() + 1));
      }
      if (next() % 7 == 0) state.LibraryNumberPending = true;
      if (next() % 50 == 0) CloseArticle(state);
      CaptureLibraryLine(state, line);
    }
    // Noise may leave a list open, so it is closed before the mode changes and before the final
    // check.
    CloseArticle(state);
    DosFlushOutput();
    (void)testing::internal::GetCapturedStdout();
  }
  EXPECT_FALSE(state.ArticleOpen);
}

}  // namespace
