// morvane on small capture logs, one case each: converted in a scratch tree
// and the queue read back by the outside reader (tests/queue_judge.py).

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "common/printable.h"
#include "common/sjis.h"
#include "tests/converter_support.h"

namespace {

using namespace converter_tests;

// A log made of lines given in UTF-8: code page 932, CR LF.
std::string MakeLog(const std::vector<std::string>& lines) {
  std::string log;
  for (const std::string& line : lines) log += Utf8ToSjis(line) + "\r\n";
  return log;
}

// ---- Small logs ------------------------------------------------------------

const std::string kMailMenu =
    "電子メール（1:受信　2:送信　3:一覧　4:削除　E:終了）";
const std::string kMailHeader =
    "  1 山田　太郎        QJB02461  送信日：95/03/10 21:14 ";
const std::string kAfterReading = "受信後 (1:削除  2:保存  3:返信  E:終了)";
const std::string kBannerLine = "＜山歩きフォーラム＞　　FYAMAP";
const std::string kForumMenu =
    "1:フォーラム概要  2:お知らせ  3:会議室  4:データライブラリ  E:終了";
const std::string kMessageHeader = "831/825   QJB02461  山の小径　　　　　";

std::string HeaderOf(const std::vector<Header>& headers,
                     const std::string& name) {
  for (const Header& header : headers)
    if (header.name == name) return header.value;
  return "(none)";
}

// A body line that begins "{\MIME}" in someone else's text names no file of
// ours: it stays a line of the mail or article, with no dialog and no
// attachment.
TEST_F(ConverterRun, MimeMarkerInCapturedTextIsABodyLine) {
  CommandResult run =
      Convert(MakeLog({kMailMenu, kMailHeader, "    題名：設定ファイル",
                       "{\\MIME}C:\\CONFIG.SYS", "{\\mime}a:\\map.gif 地図です",
                       kAfterReading, kBannerLine, kForumMenu, "＞mes 2",
                       kMessageHeader + "添付の件", "{\\MIME}C:\\AUTOEXEC.BAT",
                       "－この他にコメントはありません。"}),
              "");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output,
            "morvane: start\n"
            "morvane: Mail Recevie: QJB02461@niftyserve.or.jp\n"
            "morvane: NewsGrup <local.fyamap.mes2>\n"
            "morvane: end\n");
  EXPECT_EQ(Listing("tmp"), std::vector<std::string>());
  Judged judged = JudgeQueue();
  EXPECT_EQ(judged.errors, std::vector<std::string>());
  ASSERT_EQ(judged.pairs.size(), 2u);
  const QueuedPair& mail = judged.pairs[0];
  EXPECT_EQ(HeaderOf(mail.headers, "Content-Type"),
            "text/plain; charset=ISO-2022-JP");
  EXPECT_EQ(Texts(mail.body),
            (std::vector<std::string>{"{\\MIME}C:\\CONFIG.SYS",
                                      "{\\mime}a:\\map.gif 地図です"}));
  const QueuedPair& article = judged.pairs[1];
  EXPECT_EQ(HeaderOf(article.article_headers, "Content-Type"),
            "text/plain; charset=ISO-2022-JP");
  ASSERT_FALSE(article.article_body.empty());
  EXPECT_EQ(article.article_body[0].text, "{\\MIME}C:\\AUTOEXEC.BAT");
}

// Every showing of a list is an article of its own, even of the same library
// with nothing read between.
TEST_F(ConverterRun, TwoListsOfOneLibraryGetTheirOwnMessageIds) {
  const std::string menu =
      "データライブラリ (1:データ一覧  2:検索  3:登録  E:終了)";
  const std::string heading = "番号  ID       登録日付 バイト  参照   データ名";
  const std::string entry =
      "  87  QJB02461 95/03/11  183204   12 B 涸沢の朝焼け（JPEG）";
  const std::string action = "処理 (1:ダウンロード  E:終了)";
  ASSERT_EQ(Convert(MakeLog({kBannerLine, kForumMenu, "＞lib 5", menu, "＞1",
                             heading, entry, action, "＞E", menu, "＞1",
                             heading, entry, action}),
                    "")
                .exit_code,
            0);
  Judged judged = JudgeQueue();
  EXPECT_EQ(judged.errors, std::vector<std::string>());
  ASSERT_EQ(judged.pairs.size(), 2u);
  const std::string first =
      HeaderOf(judged.pairs[0].article_headers, "Message-Id");
  const std::string second =
      HeaderOf(judged.pairs[1].article_headers, "Message-Id");
  EXPECT_NE(first, second);
  for (const std::string& id : {first, second})
    EXPECT_TRUE(std::regex_match(
        id, std::regex("<local\\.fyamap\\.lib5\\..+@niftyserve\\.or\\.jp>")))
        << id;
}

// The log is read in lines of at most 255 bytes (the rest of a longer line
// is skipped), but what is read comes out whole: a subject or body line full
// of kanji grows on its way to ISO-2022-JP and encoded words, and must
// arrive complete, back in single-byte mode at its end.
TEST_F(ConverterRun, LongLinesAreCutInTheLogOnly) {
  const std::string kana = "山歩き雪渓稜線";
  auto kanji_of = [&](size_t characters) {  // two bytes each in the log
    std::string text;
    for (size_t i = 0; text.size() < characters * 3; ++i)
      text += kana.substr((i % 7) * 3, 3);
    return text;
  };
  const std::string mail_subject = "R" + kanji_of(122);       // 245 bytes
  const std::string message_subject = "Re:" + kanji_of(107);  // 217 bytes
  const std::string full_line = "a" + kanji_of(127);          // 255 bytes
  const std::string long_ascii = std::string(300, 'x');
  const std::string next = "次の行";
  ASSERT_EQ(Utf8ToSjis("    題名：" + mail_subject).size(), 255u);
  ASSERT_EQ(Utf8ToSjis(kMessageHeader + message_subject).size(), 255u);
  ASSERT_EQ(Utf8ToSjis(full_line).size(), 255u);

  ASSERT_EQ(
      Convert(MakeLog({kMailMenu, kMailHeader, "    題名：" + mail_subject,
                       full_line, long_ascii, next, kAfterReading, kBannerLine,
                       kForumMenu, "＞mes 2", kMessageHeader + message_subject,
                       full_line, long_ascii, next,
                       "－この他にコメントはありません。"}),
              "")
          .exit_code,
      0);
  Judged judged = JudgeQueue();
  EXPECT_EQ(judged.errors, std::vector<std::string>());
  ASSERT_EQ(judged.pairs.size(), 2u);
  const std::vector<std::string> body = {full_line, std::string(255, 'x'),
                                         next};

  const QueuedPair& mail = judged.pairs[0];
  EXPECT_EQ(HeaderOf(mail.headers, "Subject"), mail_subject);
  EXPECT_EQ(Texts(mail.body), body);
  ASSERT_FALSE(mail.body.empty());
  EXPECT_EQ(mail.body[0].mode, "J");

  const QueuedPair& article = judged.pairs[1];
  EXPECT_EQ(HeaderOf(article.article_headers, "Subject"), message_subject);
  std::vector<std::string> article_body = Texts(article.article_body);
  article_body.resize(std::min<size_t>(article_body.size(), 3));
  EXPECT_EQ(article_body, body);
  ASSERT_FALSE(article.article_body.empty());
  EXPECT_EQ(article.article_body[0].mode, "J");
  // The news mail's line is "N" and the whole line, one byte past 255.
  int whole = 0;
  for (const BodyLine& line : article.body) {
    if (line.text != "N" + full_line) continue;
    ++whole;
    EXPECT_EQ(line.mode, "J");
  }
  EXPECT_EQ(whole, 1);
}

// A subject whose kanji words stand apart with half-width blanks, as they
// often do, must read the same after its trip through encoded words.
TEST_F(ConverterRun, BlanksBetweenKanjiWordsSurviveInHeaders) {
  const std::string subject = "Re: 夏山 情報 と 冬山";
  ASSERT_EQ(Convert(MakeLog({kMailMenu, kMailHeader, "    題名：" + subject,
                             "本文", kAfterReading}),
                    "")
                .exit_code,
            0);
  Judged judged = JudgeQueue();
  EXPECT_EQ(judged.errors, std::vector<std::string>());
  ASSERT_EQ(judged.pairs.size(), 1u);
  // Readers drop the blanks between two adjacent encoded words.
  EXPECT_EQ(HeaderOf(judged.pairs[0].headers, "Subject"), subject);
}

// Half-width katakana stay single 8-bit bytes outside the escape sequences,
// as the request composer and the script generator read them back: a data
// name in a list must come back byte for byte to be asked for.
TEST_F(ConverterRun, HalfWidthKatakanaStayEightBit) {
  const std::string subject = "ｿﾌﾄの件";
  const std::string line = "ﾊﾟｿｺﾝ通信ｿﾌﾄを更新しました。";
  ASSERT_EQ(Convert(MakeLog({kMailMenu, kMailHeader, "    題名：" + subject,
                             line, kAfterReading}),
                    "")
                .exit_code,
            0);
  const std::string txt = ReadFile(root / "spool/mqueue/101.txt");
  EXPECT_NE(txt.find("\r\n" + Utf8ToSjis("ﾊﾟｿｺﾝ") + "\x1b$B"),
            std::string::npos)
      << Hex(txt);
  EXPECT_NE(txt.find("Subject: " + Utf8ToSjis("ｿﾌﾄ") + "=?ISO-2022-JP?B?"),
            std::string::npos)
      << Hex(txt);
}

// A header line that the capture makes longer than a log line (the forum's
// title after "Forum-Name: ") goes to the queue whole as well.
TEST_F(ConverterRun, LongForumTitleArrivesWhole) {
  std::string title;
  for (int i = 0; i < 30; ++i) title += "山歩き会";
  title += "山歩";                                       // 244 bytes
  const std::string banner = "＜" + title + "＞　　FY";  // 254 bytes
  ASSERT_EQ(Utf8ToSjis(banner).size(), 254u);
  ASSERT_EQ(
      Convert(MakeLog({banner, kForumMenu, "＞mes 2", kMessageHeader + "件名",
                       "本文", "－この他にコメントはありません。"}),
              "")
          .exit_code,
      0);
  Judged judged = JudgeQueue();
  ASSERT_EQ(judged.pairs.size(), 1u);
  const std::string got =
      HeaderOf(judged.pairs[0].article_headers, "Forum-Name");
  EXPECT_EQ(judged.errors, std::vector<std::string>());
  EXPECT_EQ(got, title);
}

// The member ID of a mail list, the forum code of a banner and the room of
// an echoed command come from the log: what they announce on the terminal has
// its control bytes masked, in a queuing run and in display mode alike, and the
// display shows no captured control byte either.
TEST_F(ConverterRun, CapturedTextReachesTheTerminalMasked) {
  const std::string header =
      "  1 山田　太郎        QJB\x1b[2J1  送信日：95/03/10 21:14 ";
  const std::string log = MakeLog(
      {kMailMenu, header, "    題名：件名", "本文\x1b]0;x\a", kAfterReading,
       "＜山歩きフォーラム＞　　FYA\aMAP", kForumMenu, "＞mes 2\a",
       kMessageHeader + "件名", "本文", "－この他にコメントはありません。"});
  for (const std::string options : {"", "-d"}) {
    SCOPED_TRACE(options);
    CommandResult run = Convert(log, options);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(
        std::count_if(run.output.begin(), run.output.end(),
                      [](char c) {
                        return c != '\n' &&
                               IsControlByte(static_cast<unsigned char>(c));
                      }),
        0)
        << Hex(run.output);
    EXPECT_NE(
        run.output.find(options.empty() ? "morvane: Mail Recevie: QJB?[2J1@"
                                        : "\nFrom: QJB?[2J1@"),
        std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("morvane: NewsGrup <local.fya?map.mes2?>\n"),
              std::string::npos)
        << run.output;
  }
}

}  // namespace
