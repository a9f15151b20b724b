// The reply and the new-message template: the X- headers, the attribution,
// the quote mark and its prompt, the quoted body up to the banner.

#include "composer/reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "composer/compose_test_support.h"

namespace {

using Lines = std::vector<std::string>;

// 北アルプスの残雪状況 and 北岳ほたる as the news system stores them.
constexpr char kStoredSubject[] =
    "Re:=?ISO-2022-JP?B?GyRCS0wlIiVrJVclOSROO0RAYz51NjcbKEo=?=";
constexpr char kStoredHandle[] = "=?ISO-2022-JP?B?GyRCS0wzWSRbJD8kaxsoSg==?=";

// The article starts as a message with its quote mark settled, so WriteReplyHeader does not read
// standard input. The tests change only the fields they are about; the prompt test is the one that
// sets QuotePromptPending.
struct ReplyTest : ComposeTree {
  void SetUp() override {
    ComposeTree::SetUp();
    article.Kind = ArticleKind::kMessage;
    article.GroupRef = "fgal,14,re ";
    article.ArticleForum = "fgal";
    article.ArticleRoom = "14";
    article.ArticleFrom = "ABC12345@niftyserve.or.jp";
    article.ArticleHandle = Utf8ToSjis("山田");
    article.ArticleSubject = "hello";
    // WriteReplyHeader turns this slash into a dot in the article itself, so a test that writes
    // several headers and looks at the id lines has to set it again.
    article.ArticleMessageId = "001/123";
    article.QuotePromptPending = false;
    article.QuotePrefix = Utf8ToSjis("山田");
  }
  // Gives the ten lines a reply starts with: six headers, an empty line, two lines of attribution
  // and an empty line. The tests index into them, so [2] is X-Subject and [8] the line ending in
  // "writes:".
  Lines Header() {
    WriteReplyHeader(article, compose);
    return Written();
  }
};

// X-Newsgroups gets GroupRef and only the part of the id before the slash, "001", while the
// attribution carries the whole id as "001.123".
TEST_F(ReplyTest, HeaderNamesTheConferenceAndTheMessageAnswered) {
  EXPECT_EQ(
      Header(),
      (Lines{From(), "Subject: " + ProgramName() + " Up load Data",
             "X-Subject: Re: hello", "X-Mes-Message-id: 001/123",
             "X-Newsgroups: fgal,14,re 001", "To: kelpa@mypc.mydom", "",
             "In article <fgal.mes14.001.123.ABC12345@niftyserve.or.jp>,",
             "\t\"山田\" == ABC12345@niftyserve.or.jp(山田) writes:", ""}));
  EXPECT_EQ(article.ArticleMessageId, "001.123");
}

// With no slash to split at, "123" serves both as the whole id and as the part that follows
// GroupRef.
TEST_F(ReplyTest, MessageIdWithoutSlashIsUsedWhole) {
  article.ArticleMessageId = "123";
  const Lines lines = Header();
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[3], "X-Mes-Message-id: 123");
  EXPECT_EQ(lines[4], "X-Newsgroups: fgal,14,re 123");
  EXPECT_EQ(lines[7], "In article <fgal.mes14.123.ABC12345@niftyserve.or.jp>,");
}

// The answered article's Message-Id is taken only in the shape of one: an
// outsider's header never reaches the queued reply as it stands.
TEST(MessageIdOfValue, TakesAMessageIdAndNothingElse) {
  // The refused values each miss the shape in one way: a second id, a blank, a missing bracket, an
  // empty side of the "@". The row with CR LF matters most, since copied as it stands it would add
  // a Bcc line to the queued headers.
  const struct {
    const char* value;
    const char* id;
  } cases[] = {
      {"<a.1@niftyserve.or.jp>", "<a.1@niftyserve.or.jp>"},
      {"  <a.1@b>  ", "<a.1@b>"},
      {"<a.1@b> <c@d>", ""},  // two ids
      {"<a 1@b>", ""},
      {"<a.1@b", ""},
      {"a.1@b", ""},
      {"<@b>", ""},
      {"<a@>", ""},
      {"<a@b@c>", ""},
      {"<a\r\nBcc: x@b>", ""},
      {"<a\x1b[2J@b>", ""},
      {"<\x82\xa0@b>", ""},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MessageIdOfValue(c.value), c.id) << c.value;
  // The shape is right here, but 1 + 250 + 5 makes 256 characters, and the length alone gets it
  // refused.
  EXPECT_EQ(MessageIdOfValue("<" + std::string(250, 'a') + "@b.c>"), "");
}

TEST_F(ReplyTest, SubjectGetsReUnlessItHasOne) {
  // "re:" counts in either case, but without the colon only the small "re " does: "Re hello"
  // becomes "Re: Re hello".
  const struct {
    std::string stored, line;
  } cases[] = {
      {"Re: hello", "X-Subject: Re: hello"},
      {"RE: hello", "X-Subject: RE: hello"},
      {"re hello", "X-Subject: re hello"},
      {"Re hello", "X-Subject: Re: Re hello"},
      {"hello", "X-Subject: Re: hello"},
      {"", "X-Subject: Re: "},
      // Encoded words, as the news system stores Japanese: either case of
      // charset and letter, and raw ISO-2022-JP.
      {kStoredSubject, "X-Subject: Re:北アルプスの残雪状況"},
      {"=?iso-2022-jp?b?GyRCS0wzWSRbJD8kaxsoQg==?=",
       "X-Subject: Re: 北岳ほたる"},
      {"\x1b$BKL3Y$[$?$k\x1b(B", "X-Subject: Re: 北岳ほたる"},
      // "re " is looked for after decoding, "re:" before.
      {"=?ISO-2022-JP?B?cmUgGyRCOzMbKEI=?=", "X-Subject: re 山"},
      // Decoded text cannot break the compose file's line.
      {"=?ISO-2022-JP?B?eA0KVG86IGV2aWxAeA==?=",
       "X-Subject: Re: x??To: evil@x"},
      // A word that cannot be decoded stays as it stands.
      {"=?ISO-2022-JP?Q?abc?=", "X-Subject: Re: =?ISO-2022-JP?Q?abc?="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    ASSERT_EQ(DosCreate(compose, "\\tmp\\kelto.000"), 0);
    article.ArticleSubject = c.stored;
    // The header of the case before has left "001.123" here.
    article.ArticleMessageId = "001/123";
    const Lines lines = Header();
    // A line break surviving in the decoded subject would make an eleventh line, so the count
    // guards more than the index below.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[2], c.line);
  }
}

TEST_F(ReplyTest, AttributionWithAndWithoutHandleAndMark) {
  // The mark goes in front as "mark" ==, the handle behind in parentheses, and each part vanishes
  // with its quotes or parentheses when its string is empty. The last row has a handle still
  // encoded, which must be decoded on the way.
  const struct {
    std::string handle, mark, line;
  } cases[] = {
      {"山田", "山田", "\t\"山田\" == a@b(山田) writes:"},
      {"", "", "\ta@b writes:"},
      {"", ">", "\t\">\" == a@b writes:"},
      {"山田", "", "\ta@b(山田) writes:"},
      {kStoredHandle, "> ", "\t\"> \" == a@b(北岳ほたる) writes:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_EQ(DosCreate(compose, "\\tmp\\kelto.000"), 0);
    article.ArticleFrom = "a@b";
    article.ArticleHandle = Utf8ToSjis(c.handle);
    article.QuotePrefix = Utf8ToSjis(c.mark);
    const Lines lines = Header();
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[8], c.line);
  }
}

TEST_F(ReplyTest, QuotePromptOffersTheHandle) {
  // The answers are the raw bytes on standard input. CR, LF or both are dropped from the end, but
  // a blank is part of the mark, as in "| ". A handle that opens with a marker gets a blank in
  // front when it becomes the mark; the same kind of text typed by the user is kept as typed.
  const struct {
    std::string handle, answers, mark;
  } cases[] = {
      {kStoredHandle, "\n", "北岳ほたる"},
      {kStoredHandle, "\r\n", "北岳ほたる"},
      {kStoredHandle, "", "北岳ほたる"},  // the input has ended
      {kStoredHandle, ">\r", ">"},
      {"", "\n", ""},
      {"", "| \n", "| "},
      // An author's handle never starts a quoted line with a marker.
      {"=?ISO-2022-JP?B?e1xNSU1FfXg=?=", "\n", " {\\MIME}x"},
      {"=?ISO-2022-JP?B?e1xNSU1FfXg=?=", "{\\mime}\n", "{\\mime}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers);
    ASSERT_EQ(DosCreate(compose, "\\tmp\\kelto.000"), 0);
    Answers(c.answers);
    article.ArticleHandle = c.handle;
    // Each reply clears the flag once it has asked, so every case raises it again and empties the
    // mark, which then can only come from the prompt.
    article.QuotePromptPending = true;
    article.QuotePrefix.clear();
    testing::internal::CaptureStdout();
    WriteReplyHeader(article, compose);
    DosFlushOutput();
    const std::string shown =
        SjisToUtf8(testing::internal::GetCapturedStdout());
    // The expected prompt is built with DecodedHeaderText itself, so it shows that the prompt uses
    // that function; the mark column is what checks the decoded characters.
    const std::string handle = SjisToUtf8(DecodedHeaderText(c.handle));
    EXPECT_EQ(shown, "引用符は, " + handle +
                         "> です. 変更したい場合は入力して下さい.\n>");
    EXPECT_EQ(SjisToUtf8(article.QuotePrefix), c.mark);
    EXPECT_FALSE(article.QuotePromptPending);
    (void)Written();
  }
}

TEST_F(ReplyTest, QuoteMarksAndTheBannerEnd) {
  // A mark that is just ">" or "|" stands directly before the text; the others get "| " after
  // them, even "> " with its blank. Six lines go in and two come out: the empty line before the
  // banner is still quoted, the banner and the three after it are not.
  const struct {
    std::string mark;
    Lines quoted;
  } cases[] = {
      {"山田", {"山田| 雪の話", "山田| "}},
      {">", {">雪の話", ">"}},
      {"> ", {"> | 雪の話", "> | "}},
      {"|", {"|雪の話", "|"}},
      {"", {"| 雪の話", "| "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mark);
    ASSERT_EQ(DosCreate(compose, "\\tmp\\kelto.000"), 0);
    article.QuotePrefix = Utf8ToSjis(c.mark);
    // The flag carries the banner from one QuoteLine call to the next; left set by the case
    // before, it would keep this case's lines out.
    article.TrailerSeen = false;
    for (const char* line :
         {"雪の話", "", "---- morvane 自動News化 System -------------",
          "ABC12345@niftyserve.or.jp 山田", "", "後の行"})
      QuoteLine(article, compose, Utf8ToSjis(line));
    EXPECT_EQ(Written(), c.quoted);
  }
}

// Header text has its control bytes masked, but a body line keeps a TAB, half-width katakana, a
// full-width blank, a marker and DEL unchanged. The file is read raw here because the comparison
// is of Shift-JIS bytes.
TEST_F(ReplyTest, BodyBytesAreCopiedAsTheyStand) {
  article.QuotePrefix = ">";
  const std::string odd = "\t\xb1\xb2 \x81\x40 {\\MIME}x \x7f";
  QuoteLine(article, compose, odd);
  CloseOrStop(compose);
  EXPECT_EQ(ReadFile(root / "tmp/kelto.000"), ">" + odd + "\r\n");
}

// The template needs no article: the sender and the recipient come from the settings defined here,
// and the two "<<" lines are left for the user to fill in. The closing empty line ends the header,
// so the body can follow directly.
TEST_F(ReplyTest, NewMessageTemplate) {
  Define(
      "file kelto.UpUserfile up\r\ndefine Hostname h\r\n"
      "define Domainname d\r\n");
  WriteUploadTemplate(compose);
  EXPECT_EQ(Written(),
            (Lines{"From: " + ProgramName() + "@h.d",
                   "Subject: " + ProgramName() + " Up load Data", "To: up@h.d",
                   "X-Subject: << ここにサブジェクトを",
                   "X-Newsgroups: << ここを修正 ex FGAL,14", ""}));
}

}  // namespace
