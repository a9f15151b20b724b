// The article writer: header block and trailers byte for byte, in the work
// file and in display mode, and what reaches the queue.

#include "converter/article.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/sjis.h"
#include "common/text.h"
#include "converter/capture.h"
#include "converter/capture_test_support.h"
#include "tests/support.h"

namespace {

// All articles of a test go through the one state, so what an article leaves there reaches the
// next: the list ordinal keeps counting and a message number keeps its dot.
struct ArticleTest : CaptureTree {
  std::string front_end;

  void SetUp() override {
    CaptureTree::SetUp();
    state.TopGroup = "fj.rec.";
    state.ForumTitle = "写真フォーラム"_sj;
    state.RoomNumber = "3";
    // Room and library are both set, so the kind alone decides between ".mes3" and ".lib5".
    state.LibraryNumber = "5";
    state.MessageNumber = "001/123";
    state.MemberId = "ABC12345";
    // The blanks around the handle show where it is trimmed: the Handle-Name header drops them,
    // the trailer keeps them.
    state.HandleName = "  山田　　"_sj;
    state.MessageSubject = "写真の話"_sj;
    front_end = "Posting-Front-End: " + ProgramName() + " Ver 0.4.0";
  }

  // An article with the body lines (given in UTF-8) as the captures write
  // them, ended; what standard output showed.
  std::string Article(ArticleKind kind, const std::vector<std::string>& body) {
    testing::internal::CaptureStdout();
    OpenArticle(state, kind, "screen line");
    for (const std::string& line : body) {
      // WriteCapture does not set this flag; the captures do. It is set per line, so an empty body
      // leaves it false and CloseArticle queues nothing.
      state.ArticleHasBody = true;
      WriteCapture(state, Utf8ToSjis(line));
    }
    CloseArticle(state);
    DosFlushOutput();
    return testing::internal::GetCapturedStdout();
  }
  // The work file stays open from item to item and holds its text once
  // closed.
  std::string WorkFile() {
    (void)DosClose(state.WorkFile);
    return ReadFile(root / "tmp/morvane.000");
  }
  // Mes-Message-id still has its slash because OpenArticle writes that line before MessageIdOf
  // puts the dot into the state. The Message-Id further down has the dot.
  std::vector<std::string> MessageHeader() {
    return {
        "Path: taro",
        "Newsgroups: fj.rec.fgal.mes3",
        "Subject: 写真の話",
        "From: ABC12345@niftyserve.or.jp",
        "Handle-Name: 山田",
        "Mes-Message-id: 001/123",
        "Keywords: automatic_posting, Nifty-Searve",
        "Forum-Name: 写真フォーラム",
        "Distribution: fj",
        "Message-Id: <fj.rec.fgal.mes3.001.123.ABC12345@niftyserve.or.jp>",
        front_end,
        "",
    };
  }
  // The ordinal counts the lists opened on this state, from 1. Before it stand the digits of the
  // call date: "93/12/05 09:30" gives 9312050930. A list has no author, hence no From or
  // Handle-Name line.
  std::vector<std::string> ListHeader(const std::string& ordinal) {
    return {
        "Path: taro",
        "Newsgroups: fj.rec.fgal.lib5",
        "Subject: Libraly list (93/12/05 09:30)",
        "Followup-To: fj.rec.download",
        "Keywords: automatic_posting, Nifty-Searve",
        "Forum-Name: 写真フォーラム",
        "Distribution: fj",
        "Message-Id: <fj.rec.fgal.lib5.9312050930." + ordinal +
            "@niftyserve.or.jp>",
        front_end,
        "",
    };
  }
};

// The left side is taken by value, so appending to it leaves the caller's header lines as they
// were.
std::vector<std::string> operator+(std::vector<std::string> a,
                                   const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(TrimHandleTest, DropsBlanksAndTrailingFullWidthBlanks) {
  // TrimHandle makes one pass over the blanks at the end and then one over the full-width blanks.
  // So a blank after a full-width one goes with it, but a blank that only shows once the
  // full-width ones are gone stays.
  struct Case {
    std::string handle, trimmed;
  } cases[] = {
      {"  山田　　", "山田"},
      {"山田", "山田"},
      {" 山田 太郎 ", "山田 太郎"},
      {"山田 　", "山田 "},  // a blank before a full-width blank stays
      {"　山田", "　山田"},  // leading full-width blanks stay
      {"山田　 ", "山田"},
      {"　　", ""},
      {"   ", ""},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SjisToUtf8(TrimHandle(Utf8ToSjis(c.handle))), c.trimmed)
        << c.handle;
  // 0x81 is the first byte of the two-byte full-width blank 0x81 0x40; alone it does not match and
  // is not cut off.
  EXPECT_EQ(TrimHandle("a\x81"), "a\x81");  // half a character stays
}

TEST_F(ArticleTest, MessageInTheWorkFile) {
  OpenArticle(state, ArticleKind::kMessage, "screen line");
  // OpenArticle has copied the member and the handle to AuthorId and AuthorHandle, and the trailer
  // is written from those copies.
  state.MemberId = "XYZ00001";  // a mail read meanwhile: the author stays
  state.HandleName = "other";
  state.ArticleHasBody = true;
  WriteCapture(state, "本文"_sj);
  testing::internal::CaptureStdout();
  CloseArticle(state);
  DosFlushOutput();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            ProgramName() + ": NewsGrup <fj.rec.fgal.mes3>\n");
  // The last line has three blanks after the address: one that CloseArticle puts in and the two
  // the untrimmed handle begins with.
  EXPECT_EQ(WorkFile(),
            SjisLines(MessageHeader() +
                          std::vector<std::string>{
                              "本文", "",
                              "---- morvane 自動News化 System -------------",
                              "ABC12345@niftyserve.or.jp   山田　　"},
                      "\r\n"));
  // The slash became a dot in the state when the Message-Id was built, so a caller that needs the
  // number as shown on screen must take it before OpenArticle.
  EXPECT_EQ(state.MessageNumber, "001.123");
  EXPECT_FALSE(state.ArticleOpen);
  EXPECT_FALSE(state.ListArticle);
  const std::vector<std::string> queue = Queue();
  ASSERT_EQ(queue.size(), 1u);
  // In the queued text each of these header lines has an "N" before its name.
  EXPECT_NE(queue[0].find("NNewsgroups: fj.rec.fgal.mes3\r\n"),
            std::string::npos);
  EXPECT_NE(queue[0].find("NMes-Message-id: 001/123\r\n"), std::string::npos);
}

TEST_F(ArticleTest, ListInTheWorkFile) {
  // No signature file: the trailer is the empty line alone.
  EXPECT_EQ(Article(ArticleKind::kLibraryList, {"1 A.LZH"}),
            ProgramName() + ": NewsGrup <fj.rec.fgal.lib5>\n");
  EXPECT_EQ(WorkFile(),
            SjisLines(ListHeader("1") + std::vector<std::string>{"1 A.LZH", ""},
                      "\r\n"));
  // Closing does not reset the flag; the next OpenArticle sets it for its own kind.
  EXPECT_TRUE(state.ListArticle);

  // Two empty lines come before the signature: the one CloseArticle writes for every article and
  // the one AppendListSignature adds once the file is open. The signature's own empty line and its
  // last line without a line end must come through too.
  WriteFile(root / "home/SIGNATUR",
            Utf8ToSjis("-- \r\n山田 太郎\r\n\r\nlast, unended"));
  (void)Article(ArticleKind::kLibraryList, {"1 A.LZH"});
  EXPECT_EQ(WorkFile(), SjisLines(ListHeader("2") +
                                      std::vector<std::string>{
                                          "1 A.LZH", "", "", "-- ", "山田 太郎",
                                          "", "last, unended"},
                                  "\r\n"));
  EXPECT_EQ(Queue().size(), 2u);
}

TEST_F(ArticleTest, WithoutBodyNothingIsQueued) {
  state.DateScanMode = true;
  // CloseArticle only closes the work file here, so the header and one empty line stay in it, but
  // nothing is announced or queued.
  EXPECT_EQ(Article(ArticleKind::kMessage, {}), "");
  EXPECT_EQ(WorkFile(),
            SjisLines(MessageHeader() + std::vector<std::string>{""}, "\r\n"));
  EXPECT_TRUE(Queue().empty());
  EXPECT_TRUE(state.DateScanMode);  // only a submission ends a scan
  (void)Article(ArticleKind::kLibraryList, {"x"});
  EXPECT_FALSE(state.DateScanMode);

  // Nothing open: nothing written, nothing queued.
  state.CaptureOn = true;
  testing::internal::CaptureStdout();
  CloseArticle(state);
  DosFlushOutput();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(state.CaptureOn);
  // The one entry is the list queued above; closing with nothing open has added none.
  EXPECT_EQ(Queue().size(), 1u);
}

// Two empty lines precede the trailer of both kinds, for different reasons: a message gets an
// extra one printed in display mode only, a list gets the one before its signature. The report
// follows the close line because CloseArticle asks for it in display mode too.
TEST_F(ArticleTest, DisplayModeShowsTheArticleAndItsEnd) {
  state.DisplayOnly = true;
  WriteFile(root / "home/SIGNATUR", "-- \r\nTaro\r\n");
  const std::string reported = ProgramName() + ": NewsGrup <";
  struct Case {
    ArticleKind kind;
    std::vector<std::string> body, shown;
  } cases[] = {
      {ArticleKind::kMessage, {}, {"", "------ delete ------"}},
      {ArticleKind::kMessage,
       {"本文"},
       {"本文", "", "", "---- morvane 自動News化 System -------------",
        "ABC12345@niftyserve.or.jp   山田　　", "------ close -------",
        reported + "fj.rec.fgal.mes3>"}},
      {ArticleKind::kLibraryList, {}, {"", "------ delete ------"}},
      {ArticleKind::kLibraryList,
       {"1 A.LZH"},
       {"1 A.LZH", "", "", "-- ", "Taro", "------ close -------",
        reported + "fj.rec.fgal.lib5>"}},
  };
  int lists = 0;
  for (const Case& c : cases) {
    // The message opened before has put a dot into the number, and the expected header has the
    // slash.
    state.MessageNumber = "001/123";
    // The count goes up for the list without body as well, since OpenArticle numbers a list before
    // any body is known; the second list therefore expects ordinal 2.
    const std::vector<std::string> header =
        c.kind == ArticleKind::kMessage ? MessageHeader()
                                        : ListHeader(std::to_string(++lists));
    EXPECT_EQ(Article(c.kind, c.body), SjisLines(header + c.shown, "\n"));
  }
  EXPECT_FALSE(PathExists(root / "tmp/morvane.000"));
  EXPECT_TRUE(Queue().empty());
}

// The news system keeps one article per Message-Id: every list must have
// its own, in one call and from call to call, whatever message was read.
TEST_F(ArticleTest, EveryListHasItsOwnMessageId) {
  // A list's identifier must not depend on the message fields, so the first two lists are written
  // with them empty.
  state.MessageNumber.clear();
  state.MemberId.clear();
  (void)Article(ArticleKind::kLibraryList, {"a"});
  (void)Article(ArticleKind::kLibraryList, {"b"});
  state.MessageNumber = "001/123";
  state.MemberId = "ABC12345";
  (void)Article(ArticleKind::kMessage, {"c"});
  (void)Article(ArticleKind::kLibraryList, {"d"});
  // A later call, read in a run of its own.
  TrackerState next_call;
  // The fresh state starts its ordinal at 1 again, so only the call date tells this list,
  // 9312060805.1, from the first one, 9312050930.1. The work file name and the group settings are
  // carried over to leave nothing else different.
  next_call.CallDate = "93/12/06 08:05";
  next_call.WorkFileName = state.WorkFileName;
  next_call.TopGroup = state.TopGroup;
  next_call.ForumCode = state.ForumCode;
  next_call.LibraryNumber = state.LibraryNumber;
  std::swap(state, next_call);
  (void)Article(ArticleKind::kLibraryList, {"e"});
  // The same message read again is the same article.
  state.MessageNumber = "001/123";
  state.MemberId = "ABC12345";
  // The fresh state was given no room, and without it the newsgroup in the identifier would not be
  // that of the first reading.
  state.RoomNumber = "3";
  (void)Article(ArticleKind::kMessage, {"c"});

  std::vector<std::string> ids;
  for (const std::string& text : Queue()) {
    const size_t at = text.find("\r\nNMessage-Id: ");
    ASSERT_NE(at, std::string::npos) << text;
    // 15 is the length of the text searched for: CR LF, the "N" and the twelve characters of
    // "Message-Id: ". The search for the line's end starts at + 2 to step over the CR LF that the
    // match begins with.
    ids.push_back(text.substr(at + 15, text.find("\r\n", at + 2) - at - 15));
  }
  // Six articles, in the order they were ended. The message's identifier appears twice, since it
  // is made of newsgroup, number and author; the four lists all differ.
  EXPECT_EQ(ids, (std::vector<std::string>{
                     "<fj.rec.fgal.lib5.9312050930.1@niftyserve.or.jp>",
                     "<fj.rec.fgal.lib5.9312050930.2@niftyserve.or.jp>",
                     "<fj.rec.fgal.mes3.001.123.ABC12345@niftyserve.or.jp>",
                     "<fj.rec.fgal.lib5.9312050930.3@niftyserve.or.jp>",
                     "<fj.rec.fgal.lib5.9312060805.1@niftyserve.or.jp>",
                     "<fj.rec.fgal.mes3.001.123.ABC12345@niftyserve.or.jp>",
                 }));
}

// Without USER (cron, a service) or with it empty, the Path names the
// login name of the process's user, never nobody.
TEST_F(ArticleTest, PathWithoutUserIsTheLoginName) {
  const std::string login = DosLoginName();
  ASSERT_FALSE(login.empty());
  for (const char* user : {static_cast<const char*>(nullptr), ""}) {
    if (user == nullptr)
      unsetenv("USER");
    else
      setenv("USER", user, 1);
    // The name is emptied for each pass, so that one found earlier cannot stand in for the lookup.
    state.PathUser.clear();
    state.DisplayOnly = true;
    EXPECT_TRUE(StartsWith(Article(ArticleKind::kLibraryList, {}),
                           "Path: " + login + "\nNewsgroups: "));
  }
}

}  // namespace
