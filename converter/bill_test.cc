// Billing capture: the billing screens fed as lines, in display mode and
// into the work file and the queue, and what ends them early.

#include "converter/bill.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/sjis.h"
#include "common/text.h"
#include "converter/capture_test_support.h"
#include "tests/queue_support.h"

namespace {

const std::string kDailyPrompt = "日毎情報 (改行で表示  E:終了)";

using BillTest = TrackedCall;

// The menu and the typed answers are left out; lines that only look like
// the menu stay.
const std::vector<std::string> kScreens = {
    "＞go bill",
    "利用料金情報    BILL",
    " 1. ご案内                   2. 利用料金明細",
    " 3. サービス利用料金一覧",
    "＞2",
    "",
    "利用料金明細",
    "  ご利用期間  93/11/01 - 93/11/30",
    "  基本料金          1,000円",
    "  接続料金          2,340円",
    "  合計              3,340円",
    " 3. サービス利用料金一覧 ",
    " 1. ご案内                  2. 利用料金明細",
    "利用料金情報   BILL",
    "  ＞ は行の頭でなければ残る",
    "以上",
    kDailyPrompt,
    "この行は取り込まない",
};

const std::vector<std::string> kHeader = {
    "From: morvane@mypc.mydom",
    "Subject: Nifty-Serve Bill Information (93/12/05 21:00)",
    "To: taro@mypc.mydom",
    "",
};

const std::vector<std::string> kKept = {
    "利用料金明細",
    "  ご利用期間  93/11/01 - 93/11/30",
    "  基本料金          1,000円",
    "  接続料金          2,340円",
    "  合計              3,340円",
    " 3. サービス利用料金一覧 ",
    " 1. ご案内                  2. 利用料金明細",
    "利用料金情報   BILL",
    "  ＞ は行の頭でなければ残る",
    "以上",
};

const std::vector<std::string> kClosing = {
    "---------",
    "Nifty アクセス状況をお知らせ致しました by morvane",
};

TEST_F(BillTest, DisplayModeShowsTheMailAndItsEnd) {
  EXPECT_EQ(SjisToUtf8(Capture(true, kScreens)),
            SjisToUtf8(SjisLines(kHeader, "\n") + SjisLines(kKept, "\n") +
                       SjisLines(kClosing, "\n") + "------ close -----\n"));
  EXPECT_FALSE(PathExists(root / "tmp/morvane.000"));
  EXPECT_TRUE(QueuedTexts().empty());
}

TEST_F(BillTest, FileModeQueuesTheMail) {
  EXPECT_EQ(Capture(false, kScreens), "morvane: Bill Information Mail Send\n");
  EXPECT_EQ(SjisToUtf8(WorkFile()),
            SjisToUtf8(SjisLines(kHeader, "\r\n") + SjisLines(kKept, "\r\n") +
                       SjisLines(kClosing, "\r\n")));
  const std::vector<std::string> queued = QueuedTexts();
  ASSERT_EQ(queued.size(), 1u) << QueueListing();
  const std::string parsed = Parsed(queued[0]);
  EXPECT_NE(parsed.find("\nSubject: Nifty-Serve Bill Information "
                        "(93/12/05 21:00)\n"),
            std::string::npos)
      << parsed;
  EXPECT_NE(parsed.find("\n\n利用料金明細\n"), std::string::npos) << parsed;
  EXPECT_NE(
      parsed.find("\nNifty アクセス状況をお知らせ致しました by morvane\n"),
      std::string::npos)
      << parsed;
  EXPECT_EQ(parsed.find("!"), std::string::npos) << parsed;
}

TEST_F(BillTest, MissingSettingsLeaveEmptyParts) {
  Define("");
  const std::string shown = Capture(true, kScreens);
  EXPECT_EQ(shown.substr(0, shown.find("\n\n") + 2),
            "From: morvane@.\nSubject: Nifty-Serve Bill Information "
            "(93/12/05 21:00)\nTo: \n\n");
}

// A new forum, a library or conference command, the end of the call and
// bye leave the billing mail unsubmitted.
TEST_F(BillTest, LeftUnsubmittedWhenTheScreensChange) {
  const char* enders[] = {
      "＜写真＞　　FGAL",
      "＞lib 1",
      "＞mes",
      "Host requested clearing the call",
      "＞bye",
  };
  for (const char* ender : enders) {
    EXPECT_EQ(Capture(false, {"＞go bill", "利用料金明細", ender, "合計",
                              kDailyPrompt}),
              "")
        << ender;
    EXPECT_TRUE(QueuedTexts().empty()) << ender;
  }
}

TEST_F(BillTest, SecondGoBillStartsAgain) {
  EXPECT_EQ(Capture(false, {"＞go bill", "古い行", "＞GO BILL", "新しい行",
                            kDailyPrompt}),
            "morvane: Bill Information Mail Send\n");
  std::vector<std::string> mail = kHeader;
  mail.push_back("新しい行");
  mail.insert(mail.end(), kClosing.begin(), kClosing.end());
  EXPECT_EQ(SjisToUtf8(WorkFile()), SjisToUtf8(SjisLines(mail, "\r\n")));
}

// A mail read on the billing screens takes the work file: the billing mail
// is given up, and the lines after the mail do not reach it.
TEST_F(BillTest, MailReadDuringTheBillingScreens) {
  EXPECT_EQ(
      Capture(false, {"＞go bill", "利用料金明細", "電子メール（1:受信　2:送信",
                      "  1 山田　太郎        ABC12345          93/12/05 09:30 ",
                      "    題名：件名", "本文", "受信後 (1:削除", "その後の行",
                      kDailyPrompt}),
      "morvane: Mail Recevie: ABC12345@niftyserve.or.jp\n");
  EXPECT_EQ(QueuedTexts().size(), 1u) << QueueListing();
}

// go bill echoed inside a mail (a quoted echo) leaves the mail, as every go
// command does; what follows is the billing mail's.
TEST_F(BillTest, GoBillInsideAMail) {
  EXPECT_EQ(
      Capture(false, {"電子メール（1:受信　2:送信",
                      "  1 山田　太郎        ABC12345          93/12/05 09:30 ",
                      "    題名：件名", "本文", "＞go bill", "次の行",
                      "受信後 (1:削除", kDailyPrompt}),
      "morvane: Bill Information Mail Send\n");
  std::vector<std::string> mail = kHeader;
  mail.push_back("次の行");
  mail.push_back("受信後 (1:削除");
  mail.insert(mail.end(), kClosing.begin(), kClosing.end());
  EXPECT_EQ(SjisToUtf8(WorkFile()), SjisToUtf8(SjisLines(mail, "\r\n")));
  EXPECT_EQ(QueuedTexts().size(), 1u) << QueueListing();
}

}  // namespace
