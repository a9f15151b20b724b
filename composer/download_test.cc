// The download request: the mail header, one entry per list entry, and the
// syntax check of the edited compose file.

#include "composer/download.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "composer/compose_test_support.h"

namespace {

using Lines = std::vector<std::string>;

// A list line in the screen's columns: number field (bytes 1-6), member ID,
// date with "/" at bytes 18 and 21, size (bytes 25-31), downloads, kind at
// byte 38, title from byte 40.
std::string ListLine(const std::string& number, const std::string& size,
                     char kind, const std::string& title) {
  return number + "QJB02461 95/03/11 " + size + "   12 " + kind + " " + title;
}

Lines Entry(const std::string& title, const std::string& size,
            const std::string& number) {
  return {"# --- ここからデータです [不要なら削除] ---", "# Title: " + title,
          "# Size : " + size + " BYTE", "Down: fgal,lib 3," + number, ""};
}

using DownloadTest = ComposeTree;

TEST_F(DownloadTest, ListLinesBecomeEntries) {
  ASSERT_EQ(ListLine("  87  ", " 183204", 'B', "x").find('/'), 17u);
  ASSERT_EQ(ListLine("  87  ", " 183204", 'B', "x")[37], 'B');
  const struct {
    std::string line;
    Lines entry;
  } cases[] = {
      // A line of the example call's list.
      {ListLine("  87  ", " 183204", 'B', "涸沢の朝焼け（JPEG）"),
       Entry("涸沢の朝焼け（JPEG）", "0183204", "87")},
      {ListLine("  85  ", "   4410", 'T', "冬の北岳撮影記（テキスト）"),
       Entry("冬の北岳撮影記（テキスト）", "0004410", "85")},
      // Four blanks and 512; three blanks, 12 and a blank.
      {ListLine("   12 ", "    512", 'B', "a"), Entry("a", "0000512", "12")},
      // Five digits: the number keeps four.
      {ListLine("12345 ", "1234567", 'B', "b"), Entry("b", "1234567", "1234")},
      // Blanks inside the size stay: only leading ones become "0".
      {ListLine("1     ", "  1 2 3", 'T', "c"), Entry("c", "001 2 3", "1")},
      // A line that ends at byte 38 has an empty title.
      {ListLine("   7  ", "      9", 'B', "").substr(0, 38),
       Entry("", "0000009", "7")},
      // Not entries: 37 bytes, "X" at byte 38, no "/" at byte 18 or 21.
      {ListLine("   7  ", "      9", 'B', "").substr(0, 37), {}},
      {ListLine("   7  ", "      9", 'X', "t"), {}},
      {"   7  QJB02461 95-03/11       9   12 B t", {}},
      {"   7  QJB02461 95/03-11       9   12 B t", {}},
      {"", {}},
      {"No.   ID       日付     サイズ  回数 種 タイトル", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(DosCreate(compose, "\\tmp\\kelto.000") == 0);
    article.GroupRef = "fgal,lib 3,";
    TakeListLine(article, compose, Utf8ToSjis(c.line));
    EXPECT_EQ(Written(), c.entry);
  }
}

TEST_F(DownloadTest, HeaderAddressesTheDownloadUserInTheListsDomain) {
  const struct {
    std::string settings, from;
    std::string to;
  } cases[] = {
      {"", "taro@mypc.mydom", "To: kelgo@mypc.mydom"},
      {"", "", "To: kelgo@"},
      {"", "nodomain", "To: kelgo@nodomain"},
      {"file kelto.DownUserfile dl\r\n", "a@b@c", "To: dl@b@c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    Define(c.settings + "define Hostname mypc\r\ndefine Domainname mydom\r\n");
    ASSERT_TRUE(DosCreate(compose, "\\tmp\\kelto.000") == 0);
    article.ArticleFrom = c.from;
    WriteDownloadHeader(article, compose);
    EXPECT_EQ(
        Written(),
        (Lines{From(), "Subject: " + ProgramName() + " Down load Data", c.to,
               "", " [書式]", " # Title: ファイルのタイトル",
               " # Size : ファイルのサイズ",
               " Down: フォーラム名,LIB 番号,一覧番号,ダウンロードファイル名",
               "", ""}));
  }
}

TEST_F(DownloadTest, CheckWantsTitleAndSizeBeforeTheFirstRequest) {
  const struct {
    Lines file;
    bool sound;
  } cases[] = {
      {{}, true},  // emptied in the editor: the way out
      {{"Down: fgal,lib 3,12"}, false},
      {{"# Size : 0000512 BYTE", "# Title: t", "Down: fgal,lib 3,12"}, true},
      {{"# Title: t", "Down: fgal,lib 3,12"}, false},
      {{"# Size : 0000512 BYTE", "Down: fgal,lib 3,12"}, false},
      {{"Down: fgal,lib 3,12", "# Title: t", "# Size : 0000512 BYTE"}, false},
      // After one complete entry a bare request is not looked at again.
      {{"# Title: t", "# Size : 1", "Down: a", "", "Down: b"}, true},
      // The help block begins with blanks.
      {{" [書式]", " # Title: ファイルのタイトル",
        " Down: フォーラム名,LIB 番号,一覧番号,ダウンロードファイル名"},
       true},
      // A reply whose typed text starts a line with "Down: ".
      {{"X-Subject: Re: a", "", "Down: the valley road"}, false},
      {{"X-Subject: Re: a", "", "Down:no blank", "down: lower"}, true},
  };
  Answers(std::string(20, '\n'));
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.file));
    std::string bytes;
    for (const std::string& line : c.file) bytes += Utf8ToSjis(line) + "\r\n";
    WriteFile(root / "check.txt", bytes);
    testing::internal::CaptureStdout();
    TextFile check;
    ASSERT_EQ(DosOpenRead(check, "\\check.txt"), 0);
    const bool sound = CheckRequestLines(check);
    EXPECT_EQ(DosClose(check), 0);
    DosFlushOutput();
    const std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_EQ(sound, c.sound);
    if (sound) {
      EXPECT_EQ(shown, "");
      continue;
    }
    const std::string p = ProgramName() + ": ";
    EXPECT_EQ(SjisToUtf8(shown),
              p + "文法エラーが発生しました. <ﾘﾀｰﾝで再編集>\n" + p +
                  "[書式]\n" + p + "# Title: 何でもいいです\n" + p +
                  "# Size : 数字７桁\n" + p +
                  "Down: フォーラム名,lib ライブラリ番号,番号,ファイル名\n\n" +
                  p + "終了は再編集時に内容を全部削除して下さい");
  }
}

}  // namespace
