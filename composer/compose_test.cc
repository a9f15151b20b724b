// The article reader: the newsgroup's reference, the header fields taken,
// the kind, and body lines read back from ISO-2022-JP.

#include "composer/compose.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "composer/compose_test_support.h"

namespace {

using Lines = std::vector<std::string>;
using ComposeTest = ComposeTree;

// Each line goes through ReadArticleLine, not straight to GroupReference, because the list form of
// the reference needs Kind set first. With "other.fgal.mes2" the top group does not match, so the
// forum is the text up to the first dot, "other", and the room is what follows "mes", "2".
TEST_F(ComposeTest, NewsgroupGivesForumRoomAndReference) {
  const struct {
    std::string top, line;
    ArticleKind kind;
    std::string forum, room, ref;
  } cases[] = {
      {"", "Newsgroups: local.fgal.mes14", ArticleKind::kMessage, "fgal", "14",
       "fgal,14,re "},
      {"", "Newsgroups: local.fgal.lib3", ArticleKind::kList, "fgal", "3",
       "fgal,lib 3,"},
      // The "mes" inside the forum code is not the room's.
      {"fj.rec.", "Newsgroups: fj.rec.games.mes3", ArticleKind::kMessage,
       "games", "3", "games,3,re "},
      {"fj.rec", "Newsgroups: fj.rec.libra.lib12", ArticleKind::kList, "libra",
       "12", "libra,lib 12,"},
      // Neither ".mes" nor ".lib": a message without a room.
      {"", "Newsgroups: local.fgal.misc", ArticleKind::kNone, "fgal", "",
       "fgal,,re "},
      {"", "Newsgroups: fgal", ArticleKind::kNone, "fgal", "", "fgal,,re "},
      {"", "Newsgroups: ", ArticleKind::kNone, "", "", ",,re "},
      // Another top level stays in the forum.
      {"", "Newsgroups: other.fgal.mes2", ArticleKind::kMessage, "other", "2",
       "other,2,re "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Define((c.top.empty() ? "" : "define morvane.topGroup " + c.top + "\r\n") +
           "define Hostname mypc\r\ndefine Domainname mydom\r\n");
    // A group with neither ".mes" nor ".lib" leaves Kind as it was, so without a fresh state the
    // "fgal.misc" row would inherit the kind of the row before it.
    article = ArticleState();
    FeedRaw({c.line});
    EXPECT_EQ(article.Kind, c.kind);
    EXPECT_EQ(article.ArticleForum, c.forum);
    EXPECT_EQ(article.ArticleRoom, c.room);
    EXPECT_EQ(article.GroupRef, c.ref);
  }
}

TEST_F(ComposeTest, HeaderFieldsUntilTheFirstEmptyLine) {
  article.QuotePromptPending = false;  // the mark is asked elsewhere
  // A preset mark is kept because no prompt replaces it; it ends in neither ">" nor "|", so quoted
  // lines get "| " after it.
  article.QuotePrefix = Utf8ToSjis("山田");
  Feed({"Path: taro", "Newsgroups: local.fgal.mes14", "Subject: Re: 雪",
        "From: 山田 <ABC12345@niftyserve.or.jp>", "Handle-Name: 山田",
        "Mes-Message-id: 001/123", "Handle-Name:no blank", "X-Other: x"});
  EXPECT_TRUE(article.InArticleHeader);
  EXPECT_EQ(article.ArticleFrom, "ABC12345@niftyserve.or.jp");
  EXPECT_EQ(SjisToUtf8(article.ArticleHandle), "山田");
  EXPECT_EQ(SjisToUtf8(article.ArticleSubject), "Re: 雪");
  EXPECT_EQ(article.ArticleMessageId, "001/123");
  // The empty line makes WriteReplyHeader write ten lines, so the two body lines land at indexes
  // 10 and 11. Written closes the file, so all feeding has to come before it.
  Feed({"", "Subject: not a header now", "本文"});
  EXPECT_FALSE(article.InArticleHeader);
  EXPECT_EQ(SjisToUtf8(article.ArticleSubject), "Re: 雪");
  const Lines lines = Written();
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[2], "X-Subject: Re: 雪");
  EXPECT_EQ(lines[10], "山田| Subject: not a header now");
  EXPECT_EQ(lines[11], "山田| 本文");
}

TEST_F(ComposeTest, HandleWithNothingAfterItStaysEmpty) {
  Feed({"Handle-Name: ", "From:    a@b (x)"});
  EXPECT_EQ(article.ArticleHandle, "");
  EXPECT_EQ(article.ArticleFrom, "a@b");
}

TEST_F(ComposeTest, ArticleWithoutEmptyLineWritesNoHeader) {
  // The list entry matches no header field and is dropped, since the download header and entries
  // wait for an empty line.
  Feed({"Newsgroups: local.fgal.lib3", "Subject: Libraly list (95/03/12)",
        "  87  QJB02461 95/03/11  183204   12 B 涸沢"});
  EXPECT_EQ(Written(), Lines());
}

// A body line in ISO-2022-JP gives what its Shift-JIS form gives, also when
// its stored form is longer than 255 bytes.
TEST_F(ComposeTest, IsoBodyLinesAreReadBackToShiftJis) {
  std::string title;
  // Each "a" forces a switch back to ASCII, so a pair takes 9 bytes in ISO-2022-JP against 3 in
  // Shift-JIS. Sixty pairs after the 39 leading bytes make 579 against 219, so a cut at 255 before
  // decoding would lose part of the title.
  for (int i = 0; i < 20; ++i) title += "山a";  // 60 bytes, 20 runs
  const std::string list_line =
      "  87  QJB02461 95/03/11  183204   12 B " + title + title + title;
  const std::string jis =
      RunFilter("iconv -f UTF-8 -t ISO-2022-JP", list_line + "\n");
  const std::string stored = jis.substr(0, jis.size() - 1);
  ASSERT_GT(stored.size(), 255u);
  ASSERT_LE(Utf8ToSjis(list_line).size(), 255u);

  Lines forms[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(DosCreate(compose, "\\tmp\\kelto.000"), 0);
    // The first pass leaves InArticleHeader false; without the reset the second "Newsgroups: "
    // line would be taken as body text.
    article = ArticleState();
    Feed({"Newsgroups: local.fgal.lib3", "Subject: Libraly list (x)",
          "From: taro@mypc.mydom", ""});
    if (i == 0)
      Feed({list_line});
    else
      FeedRaw({stored});
    forms[i] = Written();
  }
  // Ten lines of mail header and help, then the five of one entry; the title is the entry's second
  // line, index 11.
  ASSERT_EQ(forms[0].size(), 15u);
  EXPECT_EQ(forms[0][11], "# Title: " + title + title + title);
  EXPECT_EQ(forms[1], forms[0]);
}

}  // namespace
