// Mail capture: received mails fed as screens of lines, in display mode and
// into the work file and the queue; the mail dates.

#include "converter/mail.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/sjis.h"
#include "common/text.h"
#include "converter/capture_test_support.h"
#include "tests/queue_support.h"

namespace {

const std::string kMenu = "電子メール（1:受信　2:送信　3:削除　E:終了）";
const std::string kAfterReading = "受信後 (1:削除　2:保存　E:終了)";

// The mail list line before a subject, in UTF-8: its Shift-JIS bytes 5-20
// are the handle, 23-30 the member ID, 41-55 the date.
std::string ListLine(const std::string& handle, const std::string& id,
                     const std::string& date) {
  std::string blanks(16 - Utf8ToSjis(handle).size(), ' ');
  return "  1 " + handle + blanks + "  " + id + "          " + date;
}

using MailTest = TrackedCall;

const std::string kList = ListLine("山田　太郎", "ABC12345", "93/12/05 09:30 ");

// A mail with a continue prompt, a quoted line and an empty line, then a
// second mail read without the mail menu between them.
const std::vector<std::string> kTwoMails = {
    kMenu,
    "番号 (改行で次頁)",
    kList,
    "    題名：テストのお知らせ",
    "こんにちは。",
    "",
    "＞引用した行",
    "続き (改行で表示　E:終了)",
    "＞",
    "以上です。",
    kAfterReading,
    ListLine("鈴木", "XYZ00001", "93/12/06 10:00 "),
    "    題名：二通目",
    "二通目の本文",
    kAfterReading,
};

const std::vector<std::string> kFirstMail = {
    "From: ABC12345@niftyserve.or.jp",
    "Reply-To: ABC12345@niftyserve.or.jp",
    "X-From: 山田　太郎      ",
    "Date: Sun, 05 Dec 93 09:30:00 JST",
    "Subject: テストのお知らせ",
    "To: taro@mypc.mydom",
    "",
    "こんにちは。",
    "",
    "以上です。",
};

TEST_F(MailTest, DisplayModeShowsTheMailAndItsEnd) {
  std::vector<std::string> shown = kFirstMail;
  shown.push_back("----- close -----");
  EXPECT_EQ(SjisToUtf8(Capture(true, kTwoMails)),
            SjisToUtf8(SjisLines(shown, "\n")));
  EXPECT_FALSE(PathExists(root / "tmp/morvane.000"));
  EXPECT_TRUE(QueuedTexts().empty());
}

TEST_F(MailTest, FileModeQueuesTheMail) {
  EXPECT_EQ(Capture(false, kTwoMails),
            "morvane: Mail Recevie: ABC12345@niftyserve.or.jp\n");
  EXPECT_EQ(WorkFile(), SjisLines(kFirstMail, "\r\n"));
  const std::vector<std::string> queued = QueuedTexts();
  ASSERT_EQ(queued.size(), 1u) << QueueListing();
  std::string parsed = Parsed(queued[0]);
  EXPECT_NE(parsed.find("\nSubject: テストのお知らせ\n"), std::string::npos)
      << parsed;
  EXPECT_NE(parsed.find("\nX-From: 山田　太郎"), std::string::npos) << parsed;
  EXPECT_NE(parsed.find("\n\nこんにちは。\n\n以上です。\n"), std::string::npos)
      << parsed;
  EXPECT_EQ(parsed.find("!"), std::string::npos) << parsed;
}

TEST_F(MailTest, MissingHostnameLeavesToEmpty) {
  Define("define Domainname mydom\r\n");
  std::string shown = Capture(true, kTwoMails);
  EXPECT_NE(shown.find("\nTo: \n\n"), std::string::npos) << shown;
}

// A subject line with nothing after its label is a mail like any other,
// with an empty subject; one with a blank after it has that blank.
TEST_F(MailTest, EmptySubjectIsAMailToo) {
  const struct {
    const char* label;
    std::string subject;
  } cases[] = {{"    題名：", "Subject: "}, {"    題名： ", "Subject:  "}};
  for (const auto& c : cases) {
    std::filesystem::remove_all(root / "spool");
    std::filesystem::create_directories(root / "spool/mqueue");
    EXPECT_EQ(Capture(false, {kMenu, kList, c.label, "本文", kAfterReading}),
              "morvane: Mail Recevie: ABC12345@niftyserve.or.jp\n")
        << c.label;
    EXPECT_NE(WorkFile().find("\r\n" + c.subject + "\r\nTo: "),
              std::string::npos)
        << WorkFile();
    EXPECT_EQ(QueuedTexts().size(), 1u) << c.label;
  }
}

// A command, a new forum or the end of the call ends the mail unsubmitted;
// the after-reading prompt that follows goes elsewhere or nowhere.
TEST_F(MailTest, LeftUnsubmittedWhenTheScreensChange) {
  const char* enders[] = {
      "＞go ahead",       "＞GO MAIL",
      "＞lib 1",          "＞mes 2",
      "＞myforum",        "＞bye",
      "＜写真＞　　FGAL", "Host requested clearing the call",
  };
  for (const char* ender : enders) {
    EXPECT_EQ(Capture(false, {kMenu, kList, "    題名：件名", "本文", ender,
                              "続きの本文", kAfterReading}),
              "")
        << ender;
    EXPECT_TRUE(QueuedTexts().empty()) << ender;
    EXPECT_EQ(WorkFile().find(Utf8ToSjis("続きの本文")), std::string::npos)
        << ender;
  }
}

// Mail read after a forum's conference or library is captured too, and the
// message being read there is ended and queued first.
TEST_F(MailTest, MailAfterAForumIsCaptured) {
  const std::vector<std::string> forum = {
      "＜写真フォーラム＞　　FGAL", "1:フォーラム概要", "＞mes 2",
      "001/123   XYZ00001  花子              テスト", "発言の本文"};
  const std::vector<std::string> mail = {kMenu, kList, "    題名：件名",
                                         "手紙の本文", kAfterReading};
  const std::string both =
      "morvane: NewsGrup <local.fgal.mes2>\n"
      "morvane: Mail Recevie: ABC12345@niftyserve.or.jp\n";
  // The go command ends the message; so does a library visit, and so do the
  // mail screens themselves when a menu number took the call there.
  for (const char* leave : {"＞go mail", "＞lib 1", "＞1"}) {
    std::filesystem::remove_all(root / "spool");  // the queue and its history
    std::filesystem::create_directories(root / "spool/mqueue");
    std::vector<std::string> lines = forum;
    lines.push_back(leave);
    lines.insert(lines.end(), mail.begin(), mail.end());
    EXPECT_EQ(Capture(false, lines), both) << leave;
    EXPECT_EQ(QueuedTexts().size(), 2u) << leave << QueueListing();
  }
}

TEST(MailDateTest, MailDates) {
  struct {
    const char* date;
    const char* converted;
  } cases[] = {
      {"93/12/05 09:30 ", "Sun, 05 Dec 93 09:30:00 JST"},
      {"94/01/01 00:00", "Sat, 01 Jan 94 00:00:00 JST"},
      {"00/02/29 12:00", "Tue, 29 Feb 00 12:00:00 JST"},
      {"91/01/01 23:59", "Tue, 01 Jan 91 23:59:00 JST"},  // 1991
      {"90/01/01 23:59", "Sun, 01 Jan 90 23:59:00 JST"},  // 2090
      {"93/13/05 09:30", "Wed, 05  93 09:30:00 JST"},     // no such month
  };
  for (const auto& c : cases)
    EXPECT_EQ(ConvertMailDate(c.date), c.converted) << c.date;
}

// Every date the two-digit years stand for, against the standard calendar.
TEST(MailDateTest, WeekdaysOfAHundredYears) {
  using namespace std::chrono;
  for (sys_days day = sys_days(1991y / January / 1);
       day <= sys_days(2090y / December / 31); day += days(1)) {
    year_month_day date(day);
    std::string text = ZeroPad(int(date.year()) % 100, 2) + "/" +
                       ZeroPad(unsigned(date.month()), 2) + "/" +
                       ZeroPad(unsigned(date.day()), 2);
    ASSERT_EQ(WeekdayOf(text), int(weekday(day).c_encoding())) << text;
  }
}

}  // namespace
