// The screen tracker over scripted calls: each step is one log line and the
// tracker's flags and place values after it.

#include "converter/tracker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/sjis.h"
#include "common/text.h"
#include "tests/queue_support.h"

namespace {

// Captured text goes to standard output (display mode), which the tests
// collect.
void Prepare(TrackerState& state) {
  state.DisplayOnly = true;
  state.CallDate = "93/12/05 21:00";
  state.WorkFileName = EnvDirectory("TMP") + "morvane.000";
  state.TopGroup = "local.";
}

struct TrackerTest : QueueTree {
  TrackerState state;
  void SetUp() override {
    QueueTree::SetUp();
    Prepare(state);
  }
};

// The flags that are on and the place values that are set, in UTF-8.
std::string Describe(const TrackerState& s) {
  std::string text;
  auto flag = [&](bool on, const char* name) {
    if (on) text += std::string(text.empty() ? "" : " ") + name;
  };
  auto value = [&](const std::string& v, const char* name) {
    if (!v.empty())
      text += std::string(text.empty() ? "" : " ") + name + "=" + SjisToUtf8(v);
  };
  flag(s.ForumMenuActive, "ForumMenuActive");
  flag(s.ConferenceMode, "ConferenceMode");
  flag(s.RoomNumberPending, "RoomNumberPending");
  flag(s.LibraryMode, "LibraryMode");
  flag(s.LibraryNumberPending, "LibraryNumberPending");
  flag(s.DateScanMode, "DateScanMode");
  flag(s.MailListMode, "MailListMode");
  flag(s.MailOpen, "MailOpen");
  flag(s.BillMode, "BillMode");
  flag(s.CallEnded, "CallEnded");
  flag(s.ArticleOpen, "ArticleOpen");
  flag(s.CaptureOn, "CaptureOn");
  value(s.ForumCode, "ForumCode");
  value(s.RoomNumber, "RoomNumber");
  value(s.LibraryNumber, "LibraryNumber");
  value(s.LastMailLine, "LastMailLine");
  return text;
}

// One log line (UTF-8, sent as Shift-JIS) and the state after it; "=" for
// no change.
struct Step {
  std::string line;
  std::string after;
};

void RunSteps(TrackerState& state, const std::vector<Step>& steps) {
  std::string before = Describe(state);
  for (const Step& step : steps) {
    TrackLine(state, Utf8ToSjis(step.line));
    std::string expected = step.after == "=" ? before : step.after;
    EXPECT_EQ(Describe(state), expected) << "after " << step.line;
    before = Describe(state);
  }
}

const std::string kBanner = "＜写真フォーラム＞　　FGAL";
const std::string kHeader =
    "001/123   ABC12345  山田              テストの発言";
const std::string kCallCleared = "Host requested clearing the call";

TEST_F(TrackerTest, ForumBannerAndMenu) {
  testing::internal::CaptureStdout();
  RunSteps(state,
           {
               {kBanner, "ForumMenuActive ForumCode=fgal"},
               {"＜別＞　　", "="},                // no code after the 4 bytes
               {"＜別のフォーラム　　FOTO", "="},  // no "＞"
               {"＞", "="},
               {"＞SET MENU OFF", "="},
               {"＞3", "ConferenceMode RoomNumberPending ForumCode=fgal"},
               {"\n1:フォーラム概要",
                "ForumMenuActive ConferenceMode RoomNumberPending "
                "ForumCode=fgal"},
               // Choosing the library leaves the conference.
               {"＞4", "LibraryMode LibraryNumberPending ForumCode=fgal"},
               {"＞2",  // the library capture takes its number
                "LibraryMode ForumCode=fgal LibraryNumber=2"},
               {"LIB>SCAN DATE:931201",
                "LibraryMode DateScanMode ForumCode=fgal LibraryNumber=2"},
               {"1:フォーラム概要",
                "ForumMenuActive LibraryMode ForumCode=fgal LibraryNumber=2"},
               {"＞3",  // and choosing the conference leaves the library
                "ConferenceMode RoomNumberPending ForumCode=fgal "
                "LibraryNumber=2"},
               {"＜別＞　　X",
                "ForumMenuActive ForumCode=x "
                "LibraryNumber=2"},
               {"＞set menu off", "ForumCode=x LibraryNumber=2"},
               {"＞3", "="},  // no menu: not a choice, nothing takes it
           });
  EXPECT_EQ(SjisToUtf8(state.ForumTitle), "別");
  TrackLine(state, Utf8ToSjis(kBanner));
  EXPECT_EQ(SjisToUtf8(state.ForumTitle), "写真フォーラム");
  testing::internal::GetCapturedStdout();
}

TEST_F(TrackerTest, TypedCommands) {
  testing::internal::CaptureStdout();
  RunSteps(
      state,
      {
          {kBanner, "ForumMenuActive ForumCode=fgal"},
          {"＞MREAD ROOM:7 ",
           "ForumMenuActive ConferenceMode ForumCode=fgal RoomNumber=7"},
          {"＞LIB 12",
           "LibraryMode ForumCode=fgal RoomNumber=7 "
           "LibraryNumber=12"},
          {"＞lib 1\b2",
           "LibraryMode ForumCode=fgal RoomNumber=7 "
           "LibraryNumber=2"},
          {"＞mes 5",
           "ConferenceMode ForumCode=fgal RoomNumber=5 "
           "LibraryNumber=2"},
          {"＞Messages",
           "ConferenceMode RoomNumberPending ForumCode=fgal "
           "RoomNumber=5 LibraryNumber=2"},
          // Without the menu the echo goes to the conference, which takes
          // the room from it.
          {"＞3",
           "ConferenceMode ForumCode=fgal RoomNumber=3 "
           "LibraryNumber=2"},
          {"＞mread room:4", "ConferenceMode ForumCode=fgal LibraryNumber=2"},
          {"＞MREAD ROOM:12 ab",
           "ConferenceMode ForumCode=fgal RoomNumber=12 "
           "LibraryNumber=2"},
          {"＞go bill",
           "BillMode ForumCode=fgal RoomNumber=12 "
           "LibraryNumber=2"},
          {"＞go fgal", "="},
          {"＞byebye",
           "BillMode CallEnded ForumCode=fgal RoomNumber=12 "
           "LibraryNumber=2"},
      });
  testing::internal::GetCapturedStdout();
}

TEST_F(TrackerTest, ConferenceAfterLibraryAndGoBillInForum) {
  testing::internal::CaptureStdout();
  RunSteps(
      state,
      {
          {kBanner, "ForumMenuActive ForumCode=fgal"},
          {"＞4", "LibraryMode LibraryNumberPending ForumCode=fgal"},
          {"＞1", "LibraryMode ForumCode=fgal LibraryNumber=1"},
          {"＞mes 5",
           "ConferenceMode ForumCode=fgal RoomNumber=5 LibraryNumber=1"},
          {kHeader,
           "ConferenceMode ArticleOpen CaptureOn ForumCode=fgal "
           "RoomNumber=5 LibraryNumber=1"},
          {"本文です。", "="},
          {"＞go bill", "BillMode ForumCode=fgal RoomNumber=5 LibraryNumber=1"},
      });
  std::string out = SjisToUtf8(testing::internal::GetCapturedStdout());
  EXPECT_NE(out.find("Newsgroups: local.fgal.mes5\n"), std::string::npos);
  EXPECT_NE(out.find("NewsGrup <local.fgal.mes5>"), std::string::npos);
  EXPECT_NE(out.find("Subject: Nifty-Serve Bill Information (93/12/05 21:00)"),
            std::string::npos);
}

TEST_F(TrackerTest, ByeAndClearingTheCall) {
  testing::internal::CaptureStdout();
  RunSteps(state,
           {
               {kBanner, "ForumMenuActive ForumCode=fgal"},
               {"＞mes 2", "ConferenceMode ForumCode=fgal RoomNumber=2"},
               {kHeader,
                "ConferenceMode ArticleOpen CaptureOn ForumCode=fgal "
                "RoomNumber=2"},
               {"一行目", "="},
               // The message is abandoned; CaptureOn is the article's own.
               {kCallCleared, "CaptureOn ForumCode=fgal RoomNumber=2"},
               {"二行目", "="},
               {"＞bye", "CallEnded ForumCode=fgal RoomNumber=2"},
               {kBanner,
                "ForumMenuActive CallEnded ForumCode=fgal "
                "RoomNumber=2"},
               {"＞mes 3",
                "ConferenceMode CallEnded ForumCode=fgal "
                "RoomNumber=3"},
               {kHeader, "="},  // no longer captured
               // The mail screens leave the forum's conference.
               {"電子メール（1:受信　2:送信　E:終了）",
                "MailListMode CallEnded ForumCode=fgal RoomNumber=3"},
               {kCallCleared, "ForumCode=fgal RoomNumber=3"},
               {"＞mes",
                "ConferenceMode RoomNumberPending ForumCode=fgal "
                "RoomNumber=3"},
               {kHeader,
                "ConferenceMode RoomNumberPending ArticleOpen "
                "CaptureOn ForumCode=fgal RoomNumber=3"},
           });
  std::string out = SjisToUtf8(testing::internal::GetCapturedStdout());
  EXPECT_NE(out.find("一行目\n"), std::string::npos);
  EXPECT_EQ(out.find("二行目"), std::string::npos);
  EXPECT_EQ(out.find("NewsGrup"), std::string::npos);
  EXPECT_EQ(out.find("------ "),
            std::string::npos);  // neither close nor delete
}

TEST_F(TrackerTest, MailScreens) {
  testing::internal::CaptureStdout();
  RunSteps(
      state,
      {
          {"電子メール（1:受信　2:送信　E:終了）", "MailListMode"},
          {"  1 HEAD", "MailListMode LastMailLine=  1 HEAD"},
          {"", "="},
          {"番号またはコマンド (改行でトップメニュー)", "="},
          {"    題名：", "MailListMode MailOpen LastMailLine=  1 HEAD"},
          {"    題名：次",
           "MailListMode MailOpen "
           "LastMailLine=    題名：次"},
          {"受信後 (1:削除　2:保存)", "LastMailLine=受信後 (1:削除　2:保存)"},
          {"    題名：三通目", "="},  // the menu was not shown again
          {"\n電子メール（1:受信　2:送信",
           "MailListMode LastMailLine=受信後 (1:削除　2:保存)"},
          {"＞go ahead", "LastMailLine=＞go ahead"},
      });
  testing::internal::GetCapturedStdout();
}

// A go command (a mistyped one the service refuses, staying in the room),
// myforum and bye end the message or list being read and the mail, and leave
// the conference and the library on until the next forum banner: what is
// read after go or myforum is still captured; after bye nothing is.
TEST_F(TrackerTest, GoMyforumAndByeKeepTheForumScreens) {
  const struct {
    std::string command;
    bool captured_after;
  } cases[] = {
      {"＞go fgalx", true},
      {"＞GO FGAL", true},
      {"＞myforum", true},
      {"＞bye", false},
  };
  const std::string kSecondHeader =
      "001/124   ABC12345  山田              次の発言";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string ended = c.captured_after ? "" : " CallEnded";
    {
      TrackerState conference;
      Prepare(conference);
      testing::internal::CaptureStdout();
      RunSteps(
          conference,
          {
              {kBanner, "ForumMenuActive ForumCode=fgal"},
              {"＞mes 5", "ConferenceMode ForumCode=fgal RoomNumber=5"},
              {kHeader,
               "ConferenceMode ArticleOpen CaptureOn ForumCode=fgal "
               "RoomNumber=5"},
              {"最初の本文", "="},
              {c.command,
               "ConferenceMode" + ended + " ForumCode=fgal RoomNumber=5"},
              {"◆正しいコマンドを入力して下さい◆", "="},
              {kSecondHeader, c.captured_after ? "ConferenceMode ArticleOpen "
                                                 "CaptureOn ForumCode=fgal "
                                                 "RoomNumber=5"
                                               : "="},
              {"次の本文", "="},
              {"電子会議 (1:発言　",
               "ConferenceMode" + ended + " ForumCode=fgal RoomNumber=5"},
          });
      std::string out = SjisToUtf8(testing::internal::GetCapturedStdout());
      EXPECT_NE(out.find("最初の本文\n"), std::string::npos) << out;
      EXPECT_EQ(out.find("次の本文\n") != std::string::npos, c.captured_after)
          << out;
    }
    {
      TrackerState library;
      Prepare(library);
      testing::internal::CaptureStdout();
      RunSteps(library,
               {
                   {kBanner, "ForumMenuActive ForumCode=fgal"},
                   {"＞lib 2", "LibraryMode ForumCode=fgal LibraryNumber=2"},
                   {"データライブラリ (1:データ一覧",
                    "LibraryMode ArticleOpen ForumCode=fgal LibraryNumber=2"},
                   {"番号  ID       登録日付 バイト  参照",
                    "LibraryMode ArticleOpen CaptureOn ForumCode=fgal "
                    "LibraryNumber=2"},
                   {"  87  QJB02461 95/03/11  183204   12 B 最初のデータ", "="},
                   {c.command,
                    "LibraryMode" + ended + " ForumCode=fgal LibraryNumber=2"},
                   {"◆正しいコマンドを入力して下さい◆", "="},
                   {"データライブラリ (1:データ一覧",
                    c.captured_after ? "LibraryMode ArticleOpen "
                                       "ForumCode=fgal LibraryNumber=2"
                                     : "="},
                   {"番号  ID       登録日付 バイト  参照",
                    c.captured_after ? "LibraryMode ArticleOpen CaptureOn "
                                       "ForumCode=fgal LibraryNumber=2"
                                     : "="},
                   {"  88  QJB02461 95/03/12  200000    3 B 次のデータ", "="},
                   {"処理 (1:ダウンロード  E:終了)",
                    "LibraryMode" + ended + " ForumCode=fgal LibraryNumber=2"},
               });
      std::string out = SjisToUtf8(testing::internal::GetCapturedStdout());
      EXPECT_NE(out.find("最初のデータ\n"), std::string::npos) << out;
      EXPECT_EQ(out.find("次のデータ\n") != std::string::npos, c.captured_after)
          << out;
    }
  }
}

// Billing is left when another screen shows, so that the mail screens that
// follow it are not shown as part of the bill; a go command alone leaves it
// on.
TEST_F(TrackerTest, AnotherScreenLeavesBilling) {
  testing::internal::CaptureStdout();
  RunSteps(state, {
                      {"＞go bill", "BillMode"},
                      {"利用料金明細", "="},
                      {"電子メール（1:受信　2:送信　E:終了）", "MailListMode"},
                      {"受信メール  2 通",
                       "MailListMode LastMailLine=受信メール  2 通"},
                  });
  std::string out = SjisToUtf8(testing::internal::GetCapturedStdout());
  EXPECT_NE(out.find("利用料金明細\n"), std::string::npos);
  EXPECT_EQ(out.find("受信メール"), std::string::npos);
}

// Feeds lines made from the corpus: whole, cut short, after an LF, with
// stray bytes, or replaced by a run of one byte.
void FeedNoise(TrackerState& state, const std::vector<std::string>& corpus) {
  uint32_t seed = 12345;
  auto next = [&seed](size_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % range;
  };
  for (int i = 0; i < 20000; ++i) {
    std::string line = corpus[next(corpus.size())];
    switch (next(5)) {
      case 0:
        line.resize(next(line.size() + 1));
        break;
      case 1:
        line = "\n" + line.substr(0, next(line.size() + 1));
        break;
      case 2:
        for (size_t n = next(8); n > 0; --n)
          line.push_back(static_cast<char>(next(256)));
        break;
      case 3:
        line.assign(next(2) ? 255 : next(4), static_cast<char>(next(256)));
        break;
      default:
        break;
    }
    TrackLine(state, line);
  }
}

// A noisy log in file mode: screen texts and commands, cut short, run into
// stray bytes or replaced by runs of one byte up to the full 255. The run
// must neither stop nor read past the end of a line.
TEST_F(TrackerTest, NoisyLogNeverStopsTheRun) {
  const char* texts[] = {
      "＜写真フォーラム＞　　FGAL",
      "1:フォーラム概要",
      "電子メール（1:受信　2:送信",
      "    題名：件名",
      "  1 山田　太郎        ABC12345          93/12/05 09:30 ",
      "受信後 (1:削除",
      "続き (改行で表示　E:終了)",
      "番号またはコマンド (改行でトップメニュー)",
      "Host requested clearing the call",
      "＞",
      "＞3",
      "＞4",
      "＞SET MENU OFF",
      "＞MREAD ROOM:3 ",
      "＞mread room:",
      "＞lib 1\b2",
      "＞mes 5",
      "＞mes",
      "＞down all",
      "＞go bill",
      "＞go fgal",
      "＞myforum",
      "＞bye",
      "＞s",
      "利用料金情報    BILL",
      "日毎情報 (改行で表示  E:終了",
      "001/123   ABC12345  山田              件名",
      "00001/00123 ABC12345  山田            件名",
      "－会議室1 雑談",
      "電子会議 (1:発言　",
      "続き（改行で表示　S:次の発言）",
      "データライブラリ (1:データ一覧",
      "番号  ID       登録日付 バイト  参照",
      "LIB>SCAN DATE:931201",
      "処理 (1:ダウンロード  E:終了)",
      "\x1b[2J\x1b[1;1H番号　発言 (未読) 　最新　　会議室名",
  };
  std::vector<std::string> corpus;
  for (const char* text : texts) corpus.push_back(Utf8ToSjis(text));
  state.DisplayOnly = false;
  RunAsMorvane(0, [&] { FeedNoise(state, corpus); });
}

}  // namespace
