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

struct ConferenceTest : ::testing::Test {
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
    state.RoomNumber = "3";
    state.ConferenceMode = true;
  }
  void TearDown() override {
    (void)DosClose(state.WorkFile);
    for (const char* name : {"ETC", "TMP", "HOME", "USER"}) unsetenv(name);
  }

  // Leaves the open article without a trailer, as a new call would.
  void Abandon() {
    state.ArticleOpen = state.CaptureOn = state.ArticleHasBody = false;
    state.ContinuePromptSeen = false;
  }
  // Feeds the lines, given in UTF-8 (ASCII control bytes as they are).
  void Feed(const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
      CaptureConferenceLine(state, Utf8ToSjis(line));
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
