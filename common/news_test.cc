// News queued over a scratch tree; the queued mail and the article
// inside it are read back by Python's email package (tests/mailparse.py).

#include "common/news.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/exit_codes.h"
#include "common/kanji.h"
#include "common/submit.h"
#include "common/text.h"
#include "tests/queue_support.h"

namespace {

// Each test writes an article, queues it in a run of the program and reads the scratch queue back.
// QueueArticle gives back what the run printed, so an empty string means it went through silently.
struct News : QueueTree {
  // Writes "\article.txt" as submission leaves it: lines in ISO-2022-JP
  // (given here as UTF-8), CR LF line ends. Returns its DOS name.
  std::string Article(const std::string& utf8) {
    std::string bytes, line;
    for (char c : utf8) {
      // Each line is converted without its line end, which then goes in as CR LF: "a\nb" becomes
      // "a\r\nb". Text that ends in "\n" leaves line empty for the last conversion below.
      if (c != '\n') {
        line += c;
        continue;
      }
      bytes += SjisToJis(Utf8ToSjis(line)) + "\r\n";
      line.clear();
    }
    bytes += SjisToJis(Utf8ToSjis(line));  // a last line without line end
    WriteFile(root / "article.txt", bytes);
    return "\\article.txt";
  }
  // The article is named, not opened, by the test: opening happens inside the run, so a missing
  // file ends that run and not the test. code is the exit code the run must end with. QueueNews
  // leaves the file open, so the close belongs here.
  std::string QueueArticle(const std::string& article, int code = 0) {
    return RunAsMorvane(code, [&] {
      TextFile in;
      OpenReadOrStop(in, article);
      QueueNews(in);
      CloseOrStop(in);
    });
  }
  // The "N" lines of the queued mail, after its own header.
  std::string ArticleLines(const std::string& name) {
    // The first empty line ends the mail's own header. The article's empty line cannot be taken
    // for it, since it is queued as "N" and CR LF; the 4 steps over the two line ends.
    const std::string txt = ReadFile(Queue(name));
    return txt.substr(txt.find("\r\n\r\n") + 4);
  }
};

TEST_F(News, MissingNewsHeadersAreAdded) {
  // The file holds the last number used, so with no pair 42 in the queue the next pair is 42.
  SetSequence("41\r\n");
  // Path, Distribution and Message-Id are missing here. The four headers present keep their order
  // and values, even a Date that is no date, and the added ones follow them.
  EXPECT_EQ(QueueArticle(Article("Newsgroups: local.forum.test\n"
                                 "From: x\n"
                                 "Subject: y\n"
                                 "Date: z\n"
                                 "\n"
                                 "本文\n"
                                 "two\n"
                                 "three\n")),
            "");
  // The exact listing also shows that no temporary file stays behind in the queue.
  EXPECT_EQ(QueueListing(), "42.txt 42.wrk sequence.seq ");
  EXPECT_EQ(SequenceAtEnd(), "42\r\n");
  // The three lines are domain, sender and recipient, the order in which ReadEnvelope takes them.
  // With no news user defined the recipient is rnews.
  EXPECT_EQ(ReadFile(Queue("42.wrk")),
            "mypc.mydom\r\nmorvane@mypc.mydom\r\nrnews@mypc.mydom\r\n");
  // The parts that depend on the clock are shown as "(date)" and "(stamp)NN", so the whole text
  // can be compared. The 42 in both Message-Ids is the number of the pair.
  EXPECT_EQ(Parsed("42.txt", true),
            "Date: (date)\n"
            "From: morvane@mypc.mydom\n"
            "Message-Id: <TARO.(stamp)NN.42@mypc.mydom>\n"
            "Subject: from morvane\n"
            "To: rnews@mypc.mydom\n"
            "\n"
            "[article]\n"
            "Newsgroups: local.forum.test\n"
            "From: x\n"
            "Subject: y\n"
            "Date: z\n"
            "Path: morvane\n"
            "Distribution: local\n"
            "Message-Id: <TARO.(stamp)NN.42@mypc.mydom>\n"
            "Lines: 3\n"
            "\n"
            "本文\n"
            "two\n"
            "three\n");
  // Queuing only reads the article; removing it is left to whoever made it.
  EXPECT_TRUE(PathExists(root / "article.txt"));
}

TEST_F(News, EveryMissingHeaderAndTheNewsUser) {
  // The host and domain are given again because these lines take the place of the tree's settings;
  // the news user alone would leave no mail domain, as in NoMailDomainQueuesNothing.
  Define(
      "define Hostname mypc\r\ndefine Domainname mydom\r\n"
      "define Velmoran.newsUser news\r\n");
  QueueArticle(Article("X-Foo: bar\n\nbody\n"));
  // The defined user must show in the envelope as well as in the To line below.
  EXPECT_EQ(ReadFile(Queue("2.wrk")),
            "mypc.mydom\r\nmorvane@mypc.mydom\r\nnews@mypc.mydom\r\n");
  EXPECT_EQ(Parsed("2.txt", true),
            "Date: (date)\n"
            "From: morvane@mypc.mydom\n"
            "Message-Id: <TARO.(stamp)NN.2@mypc.mydom>\n"
            "Subject: from morvane\n"
            "To: news@mypc.mydom\n"
            "\n"
            "[article]\n"
            "X-Foo: bar\n"
            "Path: morvane\n"
            "Newsgroups: local\n"
            "Distribution: local\n"
            "From: morvane@mypc.mydom\n"
            "Subject: none\n"
            "Date: (date)\n"
            "Message-Id: <TARO.(stamp)NN.2@mypc.mydom>\n"
            "Lines: 1\n"
            "\n"
            "body\n");
}

// The article's lines as the queue holds them, for articles whose output
// does not depend on the clock.
TEST_F(News, ArticleLines) {
  // In the last case the body is an empty line, a Received line and another empty line, hence
  // "Lines: 3". That Received line stays although the same text is dropped as the first header.
  struct {
    const char* article;
    const char* lines;
  } cases[] = {
      // Header names in any case count as present.
      {"NEWSGROUPS: a.b\npath: p\nFROM: f\nsubject: s\nDATE: d\n"
       "message-ID: <m>\nDistribution: jp\n\nbody\n",
       "NNEWSGROUPS: a.b\r\nNpath: p\r\nNFROM: f\r\nNsubject: s\r\nNDATE: d\r\n"
       "Nmessage-ID: <m>\r\nNDistribution: jp\r\nNLines: 1\r\nN\r\nNbody\r\n"},
      // No empty line: nothing added, no count.
      {"Newsgroups: a\nSubject: s", "NNewsgroups: a\r\nNSubject: s\r\n"},
      // The local Received line goes, with nothing tested of the next; body
      // lines are counted to the end, empty ones included.
      {"Received: by mypc.mydom ; Sun\nReceived: by mypc.mydom ; again\n"
       "Received: by other.dom ; x\nNewsgroups: a\nPath: p\nFrom: f\n"
       "Subject: s\nDate: d\nMessage-Id: <m>\nDistribution: d\n\n"
       "\nReceived: by mypc.mydom ; body\n\n",
       "NReceived: by mypc.mydom ; again\r\nNReceived: by other.dom ; x\r\n"
       "NNewsgroups: a\r\nNPath: p\r\nNFrom: f\r\nNSubject: s\r\nNDate: d\r\n"
       "NMessage-Id: <m>\r\nNDistribution: d\r\nNLines: 3\r\nN\r\nN\r\n"
       "NReceived: by mypc.mydom ; body\r\nN\r\n"},
  };
  // Each case starts without a pair and without a sequence file. ReadSequence then answers "1", so
  // the number is 2 each time; with the old files left, the article would go to 3 and 2.txt would
  // still show the case before.
  for (const auto& c : cases) {
    std::filesystem::remove(Queue("2.txt"));
    std::filesystem::remove(Queue("2.wrk"));
    std::filesystem::remove(Queue("sequence.seq"));
    QueueArticle(Article(c.article));
    EXPECT_EQ(ArticleLines("2.txt"), c.lines) << c.article;
  }
}

// Lines keep every byte after the "N", and a Shift-JIS line (a header that
// came in MIME already) goes out in ISO-2022-JP.
TEST_F(News, LinesAreConvertedAndNeverCut) {
  // 127 double-byte characters and the "x" make 255 bytes in Shift-JIS; the escape sequences of
  // ISO-2022-JP and the "N" make the queued line longer still.
  std::string kanji;
  for (int i = 0; i < 127; ++i) kanji += "漢";
  Article(
      "Newsgroups: a\nPath: p\nFrom: f\nSubject: s\nDate: d\n"
      "Message-Id: <m>\nDistribution: d\n\n" +
      kanji + "x\n");
  std::string bytes = ReadFile(root / "article.txt");
  // Article would turn this header into ISO-2022-JP, so its Shift-JIS bytes are put in front of
  // the finished file instead.
  const std::string sjis_header = Utf8ToSjis("X-Note: 日本語") + "\r\n";
  bytes.insert(0, sjis_header);
  WriteFile(root / "article.txt", bytes);
  QueueArticle("\\article.txt");
  // The header is converted without its last two bytes, the CR LF, which are expected unchanged
  // after it.
  EXPECT_EQ(ArticleLines("2.txt"),
            "N" + SjisToJis(sjis_header.substr(0, sjis_header.size() - 2)) +
                "\r\nNNewsgroups: a\r\nNPath: p\r\nNFrom: f\r\nNSubject: s\r\n"
                "NDate: d\r\nNMessage-Id: <m>\r\nNDistribution: d\r\n"
                "NLines: 1\r\nN\r\nN" +
                SjisToJis(Utf8ToSjis(kanji + "x")) + "\r\n");
  const std::string parsed = Parsed("2.txt", true);
  EXPECT_NE(parsed.find("\nX-Note: 日本語\n"), std::string::npos) << parsed;
  EXPECT_NE(parsed.find("\n\n" + kanji + "x\n"), std::string::npos) << parsed;
  // The article has no "!", so one found here would have been put in on the way.
  EXPECT_EQ(parsed.find("!"), std::string::npos) << parsed;
}

TEST_F(News, TakenPairIsSkipped) {
  SetSequence("41\r\n");
  // One file of a pair is enough to take its number, and the upper-case extension must count too.
  // 42 is passed over and the article becomes 43.
  WriteFile(Queue("42.TXT"), "keep\r\n");
  QueueArticle(Article("Newsgroups: a\n\nx\n"));
  EXPECT_EQ(QueueListing(), "42.TXT 43.txt 43.wrk sequence.seq ");
  EXPECT_EQ(ReadFile(Queue("42.TXT")), "keep\r\n");
  // The sequence file and the Message-Id both carry the number really used, not the 42 first
  // tried.
  EXPECT_EQ(SequenceAtEnd(), "43\r\n");
  EXPECT_NE(ReadFile(Queue("43.txt")).find(".43@mypc.mydom>\r\n"),
            std::string::npos);
}

TEST_F(News, NoMailDomainQueuesNothing) {
  SetSequence("41\r\n");
  // Only the news user is defined, so there is no mail domain. The run says so but still ends with
  // exit code 0.
  Define("define Velmoran.newsUser news\r\n");
  EXPECT_EQ(QueueArticle(Article("Newsgroups: a\n\nx\n")),
            Utf8ToSjis("morvane: ドメイン名が取得出来ません.\n"));
  EXPECT_EQ(QueueListing(), "sequence.seq ");
  // The number is untouched as well: a run that queues nothing uses none up.
  EXPECT_EQ(SequenceAtEnd(), "41\r\n");
}

TEST_F(News, FileFailuresStop) {
  // This stop comes from opening the article, before QueueNews is reached.
  EXPECT_EQ(QueueArticle("\\none.txt", kExitFile),
            Utf8ToSjis("morvane: \\none.txt の入力が出来ません.\n"));
  // Without the spool there is no sequence file either, so the number is 2. The message names the
  // pair's text file.
  std::filesystem::remove_all(root / "spool");
  EXPECT_EQ(QueueArticle(Article("Newsgroups: a\n\nx\n"), kExitFile),
            Utf8ToSjis("morvane: \\spool\\mqueue\\2.txt が書けません.\n"));
}

// A message with "Newsgroups: " goes from submission to the news queue: the
// work file becomes the article, and is gone afterwards.
TEST_F(News, SubmittedArticle) {
  SetSequence("41\r\n");
  // With markers ignored the "{\MIME}" line is plain body text, so it is kept and counted: "Lines:
  // 2".
  const std::string message = Message(
      "Newsgroups: local.forum.test\n"
      "From: taro@mypc.mydom\n"
      "Subject: 会議室の発言\n"
      "\n"
      "こんにちは\n"
      "{\\MIME}ignored\n");
  EXPECT_EQ(RunAsMorvane(
                0, [&] { SubmitMessage(message, AttachmentMarkers::kIgnore); }),
            "");
  EXPECT_EQ(QueueListing(), "42.txt 42.wrk sequence.seq ");
  EXPECT_FALSE(PathExists(root / "tmp/dovazu.TMP"));
  // Date, MIME-Version and Content-Type stand before Path because submission had already put them
  // into the work file; queuing adds only Path, Distribution, Message-Id and Lines.
  EXPECT_EQ(Parsed("42.txt", true),
            "Date: (date)\n"
            "From: morvane@mypc.mydom\n"
            "Message-Id: <TARO.(stamp)NN.42@mypc.mydom>\n"
            "Subject: from morvane\n"
            "To: rnews@mypc.mydom\n"
            "\n"
            "[article]\n"
            "Newsgroups: local.forum.test\n"
            "From: taro@mypc.mydom\n"
            "Subject: 会議室の発言\n"
            "Date: (date)\n"
            "MIME-Version: 1.0\n"
            "Content-Type: text/plain; charset=ISO-2022-JP\n"
            "Path: morvane\n"
            "Distribution: local\n"
            "Message-Id: <TARO.(stamp)NN.42@mypc.mydom>\n"
            "Lines: 2\n"
            "\n"
            "こんにちは\n"
            "{\\MIME}ignored\n");
}

}  // namespace
