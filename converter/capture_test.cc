// Items held back: an item is known by its kind and its captured text, not
// by what the package adds (dates, numbers, its place in the call).

#include "converter/capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "converter/capture_test_support.h"
#include "tests/queue_support.h"

namespace {

using Lines = std::vector<std::string>;

// These texts are UTF-8 here; Capture turns each line into Shift_JIS before the tracker sees it.
const std::string kMailMenu = "電子メール（1:受信　2:送信　3:削除　E:終了）";
const std::string kAfterReading = "受信後 (1:削除　2:保存　E:終了)";
const std::string kForum = "＜写真フォーラム＞　　FGAL";
const std::string kForumMenu = "1:フォーラム概要";

// The number is the mail's place in the list and must not count towards its identity, while date
// and body must. The subject has to stay the third line, because ControlBytesOfTheLogReachNoItem
// replaces element 2.
Lines Mail(const std::string& number, const std::string& date,
           const std::string& body) {
  return {kMailMenu,
          number + " 山田　太郎        ABC12345          " + date + " ",
          "    題名：件名", body, kAfterReading};
}

// The fourth line keeps the short header layout byte for byte (number 1-7, ID 11-18, handle 21-38,
// subject from 39); shifted by one blank it would be taken as no header and open no article. The
// last line leaves the forum, so that the message is finished and queued: one still open when the
// lines run out is not.
Lines Conference(const std::string& room, const std::string& body) {
  return {kForum,
          kForumMenu,
          "＞mes " + room,
          "001/123   XYZ00001  花子              テスト",
          body,
          "＞go mail"};
}

Lines Bill(const std::string& charge) {
  return {"＞go bill", "利用料金情報    BILL", "  基本料金  " + charge,
          "日毎情報 (改行で表示  E:終了"};
}

// The library number appears only in the echoed command, so two calls differing in it alone show
// that the library is part of what identifies a list.
Lines List(const std::string& library, const std::string& line) {
  return {kForum,
          kForumMenu,
          "＞lib " + library,
          "データライブラリ (1:データ一覧  2:キーワード検索",
          "番号  ID       登録日付 バイト  参照  データ名",
          line,
          "処理 (1:ダウンロード  E:終了)"};
}

using HeldBack = TrackedCall;

// Both captures of a case run in a child of their own, so the second meets the first one's item as
// an earlier run's. The first uses Capture's default call date, the second later_date.
TEST_F(HeldBack, AnItemIsItsKindAndItsCapturedText) {
  const struct {
    const char* what;
    Lines first, later;
    std::string later_date;
    bool held;
  } cases[] = {
      {"a mail read again", Mail("  1", "93/12/05 09:30", "本文"),
       Mail("  1", "93/12/05 09:30", "本文"), "93/12/05 21:00", true},
      {"a mail at another place in the list, another call",
       Mail("  1", "93/12/05 09:30", "本文"),
       Mail("  7", "93/12/05 09:30", "本文"), "93/12/09 08:00", true},
      {"a mail with another body line", Mail("  1", "93/12/05 09:30", "本文"),
       Mail("  1", "93/12/05 09:30", "本文。"), "93/12/05 21:00", false},
      {"a mail sent at another time", Mail("  1", "93/12/05 09:30", "本文"),
       Mail("  1", "93/12/05 09:31", "本文"), "93/12/05 21:00", false},
      {"a message read again", Conference("2", "発言の本文"),
       Conference("2", "発言の本文"), "93/12/09 08:00", true},
      {"a message with another body", Conference("2", "発言の本文"),
       Conference("2", "発言の本文２"), "93/12/05 21:00", false},
      {"the same message in another room", Conference("2", "発言の本文"),
       Conference("3", "発言の本文"), "93/12/05 21:00", false},
      {"the billing lines again, another call", Bill("100円"), Bill("100円"),
       "93/12/09 08:00", true},
      {"other billing lines", Bill("100円"), Bill("120円"), "93/12/05 21:00",
       false},
      {"a list again, another call", List("1", "1 ABC12345 93/12/01 A.LZH"),
       List("1", "1 ABC12345 93/12/01 A.LZH"), "93/12/09 08:00", true},
      {"the same lines in another library",
       List("1", "1 ABC12345 93/12/01 A.LZH"),
       List("2", "1 ABC12345 93/12/01 A.LZH"), "93/12/05 21:00", false},
      {"a mail and the same text as billing lines",
       Mail("  1", "93/12/05 09:30", "本文"), Bill("本文"), "93/12/05 21:00",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Several cases start with the same mail. A spool kept from the case before would leave its
    // texts in the count and could hold this case's first item back.
    std::filesystem::remove_all(root / "spool");
    std::filesystem::create_directories(root / "spool/mqueue");
    const std::string first = Capture(false, c.first);
    ASSERT_EQ(QueuedTexts().size(), 1u) << first;
    ASSERT_EQ(first.find(std::string(kQueuedBeforeMark)), std::string::npos);
    const std::string later = Capture(false, c.later, c.later_date);
    // Drops the final newline so that the mark can be put before it.
    const std::string line = first.substr(0, first.size() - 1);
    if (c.held) {
      // The whole output is compared: a held item prints its usual line plus the mark, and nothing
      // more.
      EXPECT_EQ(later, line + std::string(kQueuedBeforeMark) + "\n");
      EXPECT_EQ(QueuedTexts().size(), 1u);
    } else {
      // The line itself is not compared here, since another room, for example, gives another group
      // name.
      EXPECT_EQ(later.find(std::string(kQueuedBeforeMark)), std::string::npos)
          << later;
      EXPECT_EQ(QueuedTexts().size(), 2u);
    }
  }
}

// Within one run nothing is held back: a message shown twice is queued
// twice, and a mail read twice in one call too.
TEST_F(HeldBack, NothingWithinOneRun) {
  Lines twice = Conference("2", "発言の本文");
  const Lines again = Conference("2", "発言の本文");
  twice.insert(twice.end(), again.begin(), again.end());
  EXPECT_EQ(Capture(false, twice),
            "morvane: NewsGrup <local.fgal.mes2>\n"
            "morvane: NewsGrup <local.fgal.mes2>\n");
  EXPECT_EQ(QueuedTexts().size(), 2u);
}

}  // namespace

namespace {

// What a terminal program leaves in a log (a colour, a bell, a title
// sequence) reaches no queued item: each control byte is "?", TAB stays.
// The mail system's own escapes of ISO-2022-JP are the only ESC left.
TEST_F(HeldBack, ControlBytesOfTheLogReachNoItem) {
  // Only ESC and BEL are control bytes here, so the printable text between them survives and the
  // result is "?]0;title?".
  const std::string title = "\x1b]0;title\x07";
  Lines call = Mail("  1", "93/12/05 09:30", "\x1b[31m赤\x1b[0m\tタブ");
  call[2] = "    題名：件名" + title;
  const Lines message = Conference("2", "発言\x07の本文");
  const Lines list = List("1", "1 ABC12345 93/12/01 \x1b[1mA.LZH");
  const Lines bill = Bill("100円\x1b[K");
  // One run takes all four kinds of item in turn, hence the four texts expected below.
  for (const Lines* more : {&message, &list, &bill})
    call.insert(call.end(), more->begin(), more->end());
  Capture(false, call);
  const std::vector<std::string> names = QueuedTexts();
  ASSERT_EQ(names.size(), 4u);
  std::string all;
  for (const std::string& name : names)
    all += ReadFile(root / ("spool/mqueue/" + name));
  // An ESC cut off at the very end gives a shorter sequence, which fails the check instead of
  // reading past the text.
  for (size_t at = all.find('\x1b'); at != std::string::npos;
       at = all.find('\x1b', at + 1)) {
    const std::string sequence = all.substr(at + 1, 2);
    EXPECT_TRUE(sequence == "$B" || sequence == "(J" || sequence == "(B")
        << Hex(all.substr(at, 8));
  }
  EXPECT_EQ(all.find('\x07'), std::string::npos);
  // Finding the masked forms shows that the text was kept with "?" in place of each control byte;
  // lines dropped altogether would pass the checks above.
  for (const char* masked :
       {"?[31m", "?[0m\t", "?]0;title?", "?[1mA.LZH", "?[K", "=?ISO-2022-JP?"})
    EXPECT_NE(all.find(masked), std::string::npos) << masked;
}

}  // namespace
