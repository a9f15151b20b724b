// Conference capture: header lines, prompts and answers, rooms, fed as
// screens of lines; articles read back from display output and the queue.

#include "converter/conference.h"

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

struct ConferenceTest : CaptureTree {
  void SetUp() override {
    CaptureTree::SetUp();
    capture = CaptureConferenceLine;
    state.RoomNumber = "3";
    state.ConferenceMode = true;
  }
};

// Short layout: number 1-7, three blanks, ID 11-18, two blanks, handle
// 21-38, subject from 39.
const std::string kHeader1 = "001/123   ABC12345  山田太郎          テスト";
const std::string kHeader2 = "001/124   XYZ00001  花子              Re: テスト";

TEST(ClassifyHeaderLineTest, TellsLayoutsByTheirColumns) {
  struct Case {
    std::string line;  // UTF-8
    HeaderLayout layout;
    std::string number, id, handle, subject;
  } cases[] = {
      {kHeader1, HeaderLayout::kShort, "001/123", "ABC12345",
       "山田太郎          ", "テスト"},
      // Long layout: number 1-11, one blank, ID 13-20, two blanks, handle
      // 23-38, byte 39 skipped, subject from 40.
      {"12345/67890 ABC12345  Handle Name 16byx件名", HeaderLayout::kLong,
       "12345/67890", "ABC12345", "Handle Name 16by", "件名"},
      // Exactly the tested bytes: empty handle and subject.
      {"001/123   ABC12345  ", HeaderLayout::kShort, "001/123", "ABC12345", "",
       ""},
      {"12345/67890 ABC12345  ", HeaderLayout::kLong, "12345/67890", "ABC12345",
       "", ""},
      // A handle cut by the end of the line.
      {"001/123   ABC12345  Ab", HeaderLayout::kShort, "001/123", "ABC12345",
       "Ab", ""},
  };
  for (const Case& c : cases) {
    TrackerState state;
    EXPECT_EQ(ClassifyHeaderLine(state, Utf8ToSjis(c.line)), c.layout)
        << c.line;
    EXPECT_EQ(state.MessageNumber, c.number) << c.line;
    EXPECT_EQ(state.MemberId, c.id) << c.line;
    EXPECT_EQ(SjisToUtf8(state.HandleName), c.handle) << c.line;
    EXPECT_EQ(SjisToUtf8(state.MessageSubject), c.subject) << c.line;
  }

  const std::string errors[] = {
      "001/123   abc12345  山田太郎          テスト",  // lower-case ID
      "001/123   ABC12345 ",                           // 19 bytes
      "001/123   ABC12345",
      "01/123   ABC12345  x",
      "001-123   ABC12345  x",
      "001/123  ABC12345  x",
      "001/123   AB123456  x",
      "001/123   ABC1234X  x",
      "001/123   ABC12345 x",
      "12345/67890 ABC12345 ",  // 21 bytes
      "12345/67890  ABC12345  x",
      "１２３/４５６   ABC12345  x",  // full-width digits
      "",
      "0",
      "\x1b[2J",
  };
  for (const std::string& line : errors) {
    TrackerState state;
    state.MessageNumber = "keep";
    EXPECT_EQ(ClassifyHeaderLine(state, Utf8ToSjis(line)), HeaderLayout::kNone)
        << line;
    EXPECT_EQ(state.MessageNumber, "keep") << line;
  }
}

TEST(PromptAnswerTest, IsTheTypedTextAsTheServiceTookIt) {
  struct Case {
    std::string line, answer;
  } cases[] = {
      {"＞", ""},      {"S", ""},      {"", ""},
      {"＞S", "s"},    {"＞  S", "s"}, {"＞Next Page", "next page"},
      {"＞x\bs", "s"}, {"＞ab\b", ""}, {"＞ 1\b 2", " 2"},
      {"＜S", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PromptAnswer(Utf8ToSjis(c.line)), c.answer) << c.line;
  EXPECT_EQ(PromptAnswer("\x81\x84N"), "n");  // the prompt character's bytes
}

TEST_F(ConferenceTest, EachHeaderLineStartsTheNextArticle) {
  EXPECT_EQ(Shown({
                "◆番号又はコマンドを入力して下さい◆",
                "before any header",
                kHeader1,
                "本文一行目",
                "001/123   abc12345  not a header",
                "",
                kHeader2,  // a body line in the header layout
                "返事",
            }),
            (std::vector<std::string>{
                "local.fgal.mes3 close {本文一行目|001/123   abc12345  not a "
                "header|(empty)} NewsGrup",
                "local.fgal.mes3 open {返事}",
            }));
  EXPECT_EQ(state.MessageNumber, "001.124");
  EXPECT_EQ(state.MemberId, "XYZ00001");
}

TEST_F(ConferenceTest, ScreensEndOrDropAsTheyMean) {
  struct Case {
    std::string screen;
    bool ends;
  } cases[] = {
      {"番号　発言 (未読) 　最新　　会議室名", true},
      {"\x1b[2J\x1b[1;1H番号　発言 (未読) 　最新　　会議室名", true},
      {"電子会議 (1:発言　2:読む", true},
      {"－この他にコメントはありません。", true},
      {"－この発言に対するコメントはありません。", true},
      {"－会議室 4 雑談", true},
      {"番号 (改行で次頁)", false},
      {"項目（改行のみ終了）", false},
      {"：", false},
      {"◆正しいコマンドを入力して下さい◆", false},
      {"しばらくお待ち下さい。", false},
      {"◆あと 10 分です", false},
      {"SAY             : 発言する", false},
      {"＞", false},
      {"\x1b[2J\x1b[1;1H：", false},
  };
  for (const Case& c : cases) {
    state.RoomNumber = "3";
    EXPECT_EQ(Shown({kHeader1, "一", c.screen, "二"}),
              c.ends ? std::vector<std::string>{"local.fgal.mes3 close {一} "
                                                "NewsGrup"}
                     : std::vector<std::string>{"local.fgal.mes3 open {一|二}"})
        << c.screen;
    Abandon();
  }
  // A screen text elsewhere than at the start of the line is body.
  EXPECT_EQ(Shown({kHeader1, "x：", "x電子会議 (1:発言　"}),
            std::vector<std::string>{
                "local.fgal.mes3 open {x：|x電子会議 (1:発言　}"});
}

TEST_F(ConferenceTest, AnswersToTheContinuePrompt) {
  const std::string prompt = "続き（改行で表示　S:次の発言）";
  // Enter only: the same message goes on.
  EXPECT_EQ(Shown({kHeader1, "一", prompt, "＞", "二"}),
            std::vector<std::string>{"local.fgal.mes3 open {一|二}"});
  EXPECT_FALSE(state.ContinuePromptSeen);
  Abandon();

  // S: the message ends; the line after is again an answer and is dropped.
  EXPECT_EQ(Shown({kHeader1, "一", prompt, "＞S", "", "stray", kHeader2, "返"}),
            (std::vector<std::string>{"local.fgal.mes3 close {一} NewsGrup",
                                      "local.fgal.mes3 open {返}"}));
  Abandon();

  // Any other answer goes on as a line of the message.
  EXPECT_EQ(Shown({kHeader1, "一", prompt, "＞x"}),
            std::vector<std::string>{"local.fgal.mes3 open {一|＞x}"});
}

TEST_F(ConferenceTest, FollowsTheRoom) {
  struct Case {
    std::vector<std::string> lines;
    std::string room, group;
  } cases[] = {
      {{"＞2", kHeader1}, "2", "local.fgal.mes2"},
      {{"＞1\b2", kHeader1}, "2", "local.fgal.mes2"},
      {{"－会議室12 雑談", kHeader1}, "12", "local.fgal.mes12"},
      {{"－会議室 雑談", kHeader1}, "", "local.fgal.mes"},
      {{"－会議室12", kHeader1}, "", "local.fgal.mes"},
  };
  for (const Case& c : cases) {
    state.RoomNumber = "3";
    state.RoomNumberPending = true;
    std::vector<std::string> lines = c.lines;
    lines.push_back("本文");
    EXPECT_EQ(Shown(lines), std::vector<std::string>{c.group + " open {本文}"})
        << c.lines[0];
    EXPECT_EQ(state.RoomNumber, c.room);
    Abandon();
  }
  // Once taken, an echo is no room.
  state.RoomNumberPending = false;
  Feed({"＞7"});
  EXPECT_EQ(state.RoomNumber, "");
}

TEST_F(ConferenceTest, EmptyLineIsBodyEvenFirst) {
  EXPECT_EQ(
      Shown(
          {kHeader1, "", "電子会議 (1:発言　", kHeader2, "電子会議 (1:発言　"}),
      (std::vector<std::string>{"local.fgal.mes3 close {(empty)} NewsGrup",
                                "local.fgal.mes3 delete {}"}));
  // Without an open article an empty line is dropped.
  EXPECT_EQ(Shown({"", "＞"}), std::vector<std::string>{});
}

TEST_F(ConferenceTest, MessagesWithBodyGoToTheQueue) {
  testing::internal::CaptureStdout();
  Feed({kHeader1, "一", kHeader2, "二", "三", kHeader1,
        "番号　発言 (未読) 　最新　　会議室名", kHeader2, "四"});
  DosFlushOutput();
  const std::string said = ProgramName() + ": NewsGrup <local.fgal.mes3>\n";
  EXPECT_EQ(testing::internal::GetCapturedStdout(), said + said);
  // The last message is still open when the log ends: not queued.
  const std::vector<std::string> queue = Queue();
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_NE(queue[0].find("NMes-Message-id: 001/123\r\n"), std::string::npos);
  EXPECT_NE(queue[1].find("NMes-Message-id: 001/124\r\n"), std::string::npos);
  EXPECT_NE(queue[1].find("NLines: 5\r\n"), std::string::npos) << queue[1];
  EXPECT_TRUE(state.ArticleOpen);
}

// Any bytes at all: half lines, cut escape sequences, screen texts with
// garbage after them, lines past the short-text limit.
TEST_F(ConferenceTest, NoiseNeverBreaksTheCapture) {
  const std::string pieces[] = {
      Utf8ToSjis(kHeader1),
      "001/123   ABC12345 ",
      "12345/67890 ABC12345  ",
      "\x1b[2J\x1b[1;",
      "\x1b[2J\x1b[1;1H",
      std::string("＞"_sj),
      std::string("－会議室"_sj),
      std::string("続き（改行で表示　S:次の発言）"_sj),
      std::string("\x81"),
      std::string("\b"),
      std::string(300, 'A'),
      std::string("\0\xff\x81\x40", 4),
  };
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (bool display : {true, false}) {
    state.DisplayOnly = display;
    testing::internal::CaptureStdout();
    for (int i = 0; i < 3000; ++i) {
      std::string line;
      int parts = next() >> 16 & 3;
      for (int p = 0; p < parts; ++p) {
        const std::string& piece = pieces[(next() >> 16) % std::size(pieces)];
        line += piece.substr(0, (next() >> 16) % (piece.size() + 1));
      }
      if ((next() >> 16) % 7 == 0) state.RoomNumberPending = true;
      CaptureConferenceLine(state, line);
    }
    CloseArticle(state);
    DosFlushOutput();
    (void)testing::internal::GetCapturedStdout();
  }
  EXPECT_FALSE(state.ArticleOpen);
}

}  // namespace
