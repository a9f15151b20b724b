// Queue submission over a scratch tree; queued mail is read back by Python's
// email package (tests/mailparse.py).

#include "common/submit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/exit_codes.h"
#include "common/kanji.h"
#include "tests/queue_support.h"

namespace {

using Submit = QueueTree;

std::string Pair(const std::string& domain, const std::string& sender,
                 const std::string& recipient) {
  return domain + "\r\n" + sender + "\r\n" + recipient + "\r\n";
}

TEST_F(Submit, ToAndCcGetConsecutivePairs) {
  // The sequence file holds the last number used, so 41 makes the first pair 42, and three
  // recipients end at 44.
  SetSequence("41\r\n");
  SubmitMessage(Message("To: a.b\n"
                        "Cc: c.d,\n"
                        " e.f (Saburo)\n"
                        "Subject: 会議の件\n"
                        "X-Note: 連絡\n"
                        " 続き\n"
                        "From: 山田太郎 <taro@mypc.mydom>\n"
                        "\n"
                        "本文です。\n"
                        "second line\n"),
                AttachmentMarkers::kIgnore);
  EXPECT_EQ(QueueListing(),
            "42.txt 42.wrk 43.txt 43.wrk 44.txt 44.wrk sequence.seq ");
  EXPECT_EQ(SequenceAtEnd(), "44\r\n");
  EXPECT_EQ(ReadFile(Queue("42.wrk")), Pair("a.b", "taro@mypc.mydom", "a.b"));
  EXPECT_EQ(ReadFile(Queue("43.wrk")), Pair("c.d", "taro@mypc.mydom", "c.d"));
  EXPECT_EQ(ReadFile(Queue("44.wrk")), Pair("e.f", "taro@mypc.mydom", "e.f"));
  // The text is made once for the whole message and differs in nothing between recipients. The
  // copies in 43.txt and 44.txt therefore carry the Message-Id of the first pair, which ends in
  // .42.
  EXPECT_EQ(ReadFile(Queue("43.txt")), ReadFile(Queue("42.txt")));
  EXPECT_EQ(ReadFile(Queue("44.txt")), ReadFile(Queue("42.txt")));
  // Headers of the message come first in their own order, and the added ones follow. The parsed
  // form shows "(date)" and "(stamp)NN" where the value depends on the time of the run, so the
  // rest can be compared exactly.
  EXPECT_EQ(Parsed("42.txt"),
            "To: a.b\n"
            "Cc: c.d, e.f (Saburo)\n"
            "Subject: 会議の件\n"
            "X-Note: 連絡続き\n"  // adjacent encoded words join
            "From: 山田太郎 <taro@mypc.mydom>\n"
            "Date: (date)\n"
            "Return-Path: <taro@mypc.mydom>\n"
            "Message-Id: <TARO.(stamp)NN.42@mypc.mydom>\n"
            "MIME-Version: 1.0\n"
            "Content-Type: text/plain; charset=ISO-2022-JP\n"
            "\n"
            "本文です。\n"
            "second line\n");
  // A submission leaves no dovazu.TMP behind, but the input file belongs to the caller and must
  // survive.
  EXPECT_FALSE(PathExists(root / "tmp/dovazu.TMP"));
  EXPECT_TRUE(PathExists(root / "in.txt"));
}

TEST_F(Submit, BccIsARecipientButNeverShown) {
  SubmitMessage(Message("To: 山田 <yamada@host.dom>\n"
                        "Bcc: p@q.r,\n"
                        " s@t\n"
                        "Subject: x\n"
                        "From: taro@mypc.mydom\n"
                        "\n"
                        "body\n"),
                AttachmentMarkers::kIgnore);
  // Without SetSequence the numbers begin at 2. The To address comes first, then the two from Bcc,
  // one of them on a continuation line, which gives 2, 3 and 4.
  EXPECT_EQ(QueueListing(),
            "2.txt 2.wrk 3.txt 3.wrk 4.txt 4.wrk sequence.seq ");
  EXPECT_EQ(ReadFile(Queue("2.wrk")),
            Pair("host.dom", "taro@mypc.mydom", "yamada@host.dom"));
  EXPECT_EQ(ReadFile(Queue("3.wrk")), Pair("q.r", "taro@mypc.mydom", "p@q.r"));
  EXPECT_EQ(ReadFile(Queue("4.wrk")), Pair("t", "taro@mypc.mydom", "s@t"));
  // Pair 4 belongs to s@t, a Bcc recipient, and even that copy must not name the address. Dropping
  // the "Bcc:" line alone would not do, since s@t stands on its continuation line.
  const std::string txt = ReadFile(Queue("4.txt"));
  EXPECT_EQ(txt.find("Bcc"), std::string::npos) << txt;
  EXPECT_EQ(txt.find("s@t"), std::string::npos) << txt;
  EXPECT_EQ(Parsed("2.txt"),
            "To: 山田 <yamada@host.dom>\n"
            "Subject: x\n"
            "From: taro@mypc.mydom\n"
            "Date: (date)\n"
            "Return-Path: <taro@mypc.mydom>\n"
            "Message-Id: <TARO.(stamp)NN.2@mypc.mydom>\n"
            "MIME-Version: 1.0\n"
            "Content-Type: text/plain; charset=ISO-2022-JP\n"
            "\n"
            "body\n");
}

TEST_F(Submit, MissingFromGetsFromAndSender) {
  SubmitMessage(Message("To: a@b.c\n\nbody\n"), AttachmentMarkers::kIgnore);
  // The From added to the text does not reach the .wrk file, whose sender line stays empty. An
  // empty "From: " line behaves differently: SenderComesFromTheLastFrom expects the local user's
  // address there.
  EXPECT_EQ(ReadFile(Queue("2.wrk")), Pair("b.c", "", "a@b.c"));
  // Checked on the raw bytes because the added line has two spaces after the colon, which no
  // longer show in the parsed form below.
  EXPECT_NE(ReadFile(Queue("2.txt")).find("\r\nSubject:  none\r\n"),
            std::string::npos);
  EXPECT_EQ(Parsed("2.txt"),
            "To: a@b.c\n"
            "Date: (date)\n"
            "Subject: none\n"
            "From: taro@mypc.mydom\n"
            "Sender: taro@mypc.mydom\n"
            "Return-Path: <taro@mypc.mydom>\n"
            "Message-Id: <TARO.(stamp)NN.2@mypc.mydom>\n"
            "MIME-Version: 1.0\n"
            "Content-Type: text/plain; charset=ISO-2022-JP\n"
            "\n"
            "body\n");
}

TEST_F(Submit, WithoutUserTheProgramNameSends) {
  unsetenv("USER");
  const std::string message = Message("To: a@b.c\n\nbody\n");
  // The first argument is the exit status expected of the run, and the result is what it printed,
  // here nothing. The queue files it wrote remain and are read afterwards.
  EXPECT_EQ(RunAsMorvane(
                0, [&] { SubmitMessage(message, AttachmentMarkers::kIgnore); }),
            "");
  // The program name stands in for the user in From, Sender and Return-Path, but not in the
  // Message-Id, where the part before the first dot is left empty instead of TARO.
  EXPECT_EQ(Parsed("2.txt"),
            "To: a@b.c\n"
            "Date: (date)\n"
            "Subject: none\n"
            "From: morvane@mypc.mydom\n"
            "Sender: morvane@mypc.mydom\n"
            "Return-Path: <morvane@mypc.mydom>\n"
            "Message-Id: <.(stamp)NN.2@mypc.mydom>\n"
            "MIME-Version: 1.0\n"
            "Content-Type: text/plain; charset=ISO-2022-JP\n"
            "\n"
            "body\n");
}

// The sender is the last From's address; Sender is added when it is not
// the local user's own address.
TEST_F(Submit, SenderComesFromTheLastFrom) {
  struct {
    const char* from_lines;
    const char* sender;
    bool sender_added;
  } cases[] = {
      {"From: first@a.b\nFrom: Second <second@c.d>\n", "second@c.d", true},
      {"From: Second <second@c.d>\nFrom: taro@mypc.mydom (me)\n",
       "taro@mypc.mydom", false},
      {"From: \n", "taro@mypc.mydom", false},
      {"FROM:   <x@y>\n", "x@y", true},
      {"From: x@y\nSender: x@y\n", "x@y", false},
  };
  for (const auto& c : cases) {
    // Each round starts again from 1, so that its pair is number 2 whichever row is running.
    SetSequence("1\r\n");
    SubmitMessage(Message(std::string("To: a@b\n") + c.from_lines + "\nx\n"),
                  AttachmentMarkers::kIgnore);
    EXPECT_EQ(ReadFile(Queue("2.wrk")), Pair("b", c.sender, "a@b"))
        << c.from_lines;
    const std::string txt = ReadFile(Queue("2.txt"));
    EXPECT_EQ(txt.find("\r\nSender: taro@mypc.mydom\r\n") != std::string::npos,
              c.sender_added)
        << c.from_lines;
    // Numbers whose files exist are skipped. If this pair stayed, the next round would be queued
    // as 3 and the checks would read the files of the round before.
    std::filesystem::remove(Queue("2.txt"));
    std::filesystem::remove(Queue("2.wrk"));
  }
}

// Every kind of the table present, in any case: nothing is added but
// MIME-Version, and the message is wholly predictable.
TEST_F(Submit, PresentHeadersAreNotAdded) {
  const char* headers =
      "to: a@b\n"
      "DATE: Sun, 5 Jun 94 09:03:07 JST\n"
      "Subject: s\n"
      "From: x@y\n"
      "sender: x@y\n"
      "Return-Path: <x@y>\n"
      "Message-ID: <1@y>\n"
      "Content-type: text/plain; charset=ISO-2022-JP\n"
      "Content-Transfer-Encoding: 7bit\n";
  SubmitMessage(Message(std::string(headers) + "\n日本\n"),
                AttachmentMarkers::kIgnore);
  std::string expected;
  // The header bytes must pass through unchanged, down to the case of their names, except that
  // each LF becomes CR LF: "to: a@b\n" turns into "to: a@b\r\n".
  for (char c : std::string(headers))
    expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // MIME-Version goes after the last header given and before the empty line. The body goes through
  // two conversions because this source is UTF-8, the input is Shift-JIS and the queued text is
  // JIS.
  expected +=
      "MIME-Version: 1.0\r\n\r\n" + SjisToJis(Utf8ToSjis("日本")) + "\r\n";
  EXPECT_EQ(ReadFile(Queue("2.txt")), expected);
}

TEST_F(Submit, MimeInputIsCopiedAsItStands) {
  SubmitMessage(Message("To: a@b\n"
                        "Mime-version: 1.0\n"
                        "Content-Type: text/plain; charset=ISO-2022-JP\n"
                        "Subject: 日本語\n"
                        "\n"
                        "本文\n"),
                AttachmentMarkers::kIgnore);
  // A Mime-version header in the input turns header encoding off: the Subject stays in raw
  // Shift-JIS and no "=?" of an encoded word appears. The check is on the raw file, since Parsed
  // shows the same Subject either way.
  const std::string txt = ReadFile(Queue("2.txt"));
  EXPECT_NE(txt.find("\r\n" + Utf8ToSjis("Subject: 日本語") + "\r\n"),
            std::string::npos);
  EXPECT_EQ(txt.find("=?"), std::string::npos);
  EXPECT_EQ(Parsed("2.txt"),
            "To: a@b\n"
            "Mime-version: 1.0\n"
            "Content-Type: text/plain; charset=ISO-2022-JP\n"
            "Subject: 日本語\n"
            "Date: (date)\n"
            "From: taro@mypc.mydom\n"
            "Sender: taro@mypc.mydom\n"
            "Return-Path: <taro@mypc.mydom>\n"
            "Message-Id: <TARO.(stamp)NN.2@mypc.mydom>\n"
            "\n"
            "本文\n");
}

TEST_F(Submit, HeaderPartWithoutEmptyLineGetsNothingAdded) {
  SubmitMessage(Message("To: a@b\nSubject: 件名"), AttachmentMarkers::kIgnore);
  // Without the empty line that closes the headers, no Date, From or MIME-Version is added. The
  // Subject is still encoded, the last line still gets its CR LF, and the pair is still queued
  // with an empty sender.
  EXPECT_EQ(ReadFile(Queue("2.txt")),
            "To: a@b\r\nSubject: =?ISO-2022-JP?B?GyRCN29MPhsoSg==?=\r\n");
  EXPECT_EQ(ReadFile(Queue("2.wrk")), Pair("b", "", "a@b"));
}

// Converted lines keep every byte and end in single-byte mode, whatever
// their length; the mail parser checks the mode of every line.
TEST_F(Submit, LongLinesAreNotCut) {
  std::string kanji, subject = "Subject: ";  // 255 bytes each in Shift-JIS
  // A kanji takes two bytes in Shift-JIS, so 127 of them make 254 and the "x" appended below
  // brings the line to 255. For the Subject, 9 bytes of "Subject: " and 123 * 2 = 246 also give
  // 255.
  for (int i = 0; i < 127; ++i) kanji += "漢";
  for (int i = 0; i < 123; ++i) subject += "字";
  SubmitMessage(Message("To: a@b\n" + subject + "\nFrom: taro@mypc.mydom\n\n" +
                        kanji + "x\n" + kanji + "\n"),
                AttachmentMarkers::kIgnore);
  EXPECT_EQ(Parsed("2.txt"),
            "To: a@b\n" + subject +
                "\n"
                "From: taro@mypc.mydom\n"
                "Date: (date)\n"
                "Return-Path: <taro@mypc.mydom>\n"
                "Message-Id: <TARO.(stamp)NN.2@mypc.mydom>\n"
                "MIME-Version: 1.0\n"
                "Content-Type: text/plain; charset=ISO-2022-JP\n"
                "\n" +
                kanji + "x\n" + kanji + "\n");
}

TEST_F(Submit, EveryRecipientGetsItsPair) {
  std::string to = "To: r0@d";
  // Each recipient whose number is a multiple of ten opens a continuation line, so the 150
  // addresses spread over 15 lines of ten and the list has to be gathered across folds.
  for (int i = 1; i < 150; ++i)
    to += (i % 10 == 0 ? ",\n " : ", ") + ("r" + std::to_string(i) + "@d");
  SubmitMessage(Message(to + "\nFrom: taro@mypc.mydom\n\nx\n"),
                AttachmentMarkers::kIgnore);
  // Numbers start at 2, so r0 has pair 2 and r149 has pair 151, the number the sequence file must
  // end with.
  for (int i = 0; i < 150; ++i)
    EXPECT_EQ(ReadFile(Queue(std::to_string(i + 2) + ".wrk")),
              Pair("d", "taro@mypc.mydom", "r" + std::to_string(i) + "@d"));
  EXPECT_FALSE(PathExists(Queue("152.txt")));
  EXPECT_EQ(SequenceAtEnd(), "151\r\n");
}

// Pairs already in the queue (left by a sequence file that could not be
// rewritten) are skipped, never written over.
TEST_F(Submit, TakenPairsAreSkipped) {
  SetSequence("41\r\n");
  // One file of a pair is enough to make its number taken, and the case of the extension does not
  // matter: 42 has just a .txt and 43 just a .WRK, so the two recipients get 44 and 45.
  WriteFile(Queue("42.txt"), "keep\r\n");
  WriteFile(Queue("43.WRK"), "keep\r\n");
  SubmitMessage(Message("To: a@b, c@d\n\nx\n"), AttachmentMarkers::kIgnore);
  EXPECT_EQ(QueueListing(),
            "42.txt 43.WRK 44.txt 44.wrk 45.txt 45.wrk sequence.seq ");
  EXPECT_EQ(ReadFile(Queue("42.txt")), "keep\r\n");
  EXPECT_EQ(ReadFile(Queue("43.WRK")), "keep\r\n");
  EXPECT_EQ(ReadFile(Queue("45.wrk")), Pair("d", "", "c@d"));
  EXPECT_EQ(SequenceAtEnd(), "45\r\n");
  // The Message-Id uses the number really taken, 44, and not 42, the first one tried.
  EXPECT_NE(ReadFile(Queue("44.txt")).find(".44@mypc.mydom>\r\n"),
            std::string::npos);
}

// Two messages in the same second, the sequence file not writable: two
// pairs and two Message-Ids.
TEST_F(Submit, MessageIdsDoNotRepeat) {
  // A directory under the sequence file's name can be neither read nor written as a file. Both
  // submissions therefore count from the start, and the second finds 2 taken and moves on to 3.
  std::filesystem::create_directory(Queue("sequence.seq"));
  const std::string message = Message("To: a@b\n\nx\n");
  SubmitMessage(message, AttachmentMarkers::kIgnore);
  SubmitMessage(message, AttachmentMarkers::kIgnore);
  // Cuts out the header from its name up to the CR. If the header were absent, substr would throw
  // std::out_of_range, so the test cannot pass by comparing two empty strings.
  const auto id_of = [&](const std::string& name) {
    const std::string txt = ReadFile(Queue(name));
    const size_t at = txt.find("Message-Id: ");
    return txt.substr(at, txt.find('\r', at) - at);
  };
  EXPECT_NE(id_of("2.txt"), id_of("3.txt"));
  EXPECT_NE(id_of("2.txt").find(".2@mypc.mydom>"), std::string::npos);
  EXPECT_NE(id_of("3.txt").find(".3@mypc.mydom>"), std::string::npos);
}

// A mail whose To: gives no address would go nowhere: it is refused, and
// takes no number.
TEST_F(Submit, ToWithoutAddressIsRefused) {
  // Four ways to give no address: a comment alone, nothing at all, separators around a comment,
  // and empty angle brackets.
  for (const char* to : {"To: (nobody)", "To: ", "To:  , (x) ,", "To: <>"}) {
    SCOPED_TRACE(to);
    SetSequence("41\r\n");
    const std::string message = Message(std::string(to) + "\n\nx\n");
    EXPECT_EQ(RunAsMorvane(
                  kExitRefused,
                  [&] { SubmitMessage(message, AttachmentMarkers::kIgnore); }),
              Utf8ToSjis("morvane: To: に宛先がありません.\n"));
    // No pair was written and the sequence still says 41, so the refusal comes before a number is
    // used up.
    EXPECT_EQ(QueueListing(), "sequence.seq ");
    EXPECT_EQ(SequenceAtEnd(), "41\r\n");
  }
  // An address in Cc: is enough.
  SetSequence("41\r\n");
  SubmitMessage(Message("To: (nobody)\nCc: a@b\n\nx\n"),
                AttachmentMarkers::kIgnore);
  EXPECT_EQ(QueueListing(), "42.txt 42.wrk sequence.seq ");
}

TEST_F(Submit, MissingToIsRefused) {
  SetSequence("41\r\n");
  // The address in Cc does not help here: a message with no To line at all is refused, while one
  // whose To line merely names nobody is accepted if Cc has an address.
  const std::string message = Message("Subject: x\nCc: a@b\n\nx\n");
  EXPECT_EQ(
      RunAsMorvane(kExitRefused,
                   [&] { SubmitMessage(message, AttachmentMarkers::kIgnore); }),
      Utf8ToSjis("morvane: To: がありません.\n"));
  EXPECT_EQ(QueueListing(), "sequence.seq ");
  EXPECT_EQ(SequenceAtEnd(), "41\r\n");
  EXPECT_FALSE(PathExists(root / "tmp/dovazu.TMP"));
}

TEST_F(Submit, NoMailDomainIsRefusedAndTheProgramGoesOn) {
  Define("define Velmoran.newsUser news\r\n");
  const std::string message = Message("To: a@b\n\nx\n");
  // Unlike the refusals above, this one returns to its caller: the exit status is 0 and "after" is
  // printed behind the message.
  EXPECT_EQ(RunAsMorvane(0,
                         [&] {
                           SubmitMessage(message, AttachmentMarkers::kIgnore);
                           DosPrintLine("after");
                         }),
            Utf8ToSjis("morvane: ドメイン名が取得出来ません.\nafter\n"));
  // Not even the sequence file is created, which is why the submission below still gets number 2.
  EXPECT_EQ(QueueListing(), "");
  EXPECT_FALSE(PathExists(root / "tmp/dovazu.TMP"));

  // One of the two is enough.
  Define("define Domainname mydom\r\n");
  SubmitMessage(message, AttachmentMarkers::kIgnore);
  // With Domainname alone, the part before the dot is empty and the address reads taro@.mydom.
  EXPECT_NE(ReadFile(Queue("2.txt")).find("\r\nFrom: taro@.mydom\r\n"),
            std::string::npos);
}

TEST_F(Submit, FileFailuresStop) {
  struct {
    // An empty string removes nothing; in that row the failure comes from an input file that does
    // not exist.
    const char* remove;  // under the scratch root
    const char* input;
    const char* said;
  } errors[] = {
      {"", "\\none.txt", "morvane: \\none.txt の入力が出来ません.\n"},
      {"spool", "\\in.txt", "morvane: \\spool\\mqueue\\2.txt が書けません.\n"},
  };
  for (const auto& e : errors) {
    // Writes in.txt anew, and the next lines restore the directories, so that a row does not
    // depend on what an earlier one removed.
    Message("To: a@b\n\nx\n");
    std::filesystem::create_directories(root / "tmp");
    std::filesystem::create_directories(root / "spool/mqueue");
    // The guard matters because joining an empty path to root names root itself, and remove_all
    // would then delete the whole scratch tree.
    if (*e.remove) std::filesystem::remove_all(root / e.remove);
    EXPECT_EQ(RunAsMorvane(
                  kExitFile,
                  [&] { SubmitMessage(e.input, AttachmentMarkers::kIgnore); }),
              Utf8ToSjis(e.said));
  }
}

TEST(SubmitParts, Boundary) {
  // The fourth field is the weekday, counted from 0 for Sunday. Day and hour are padded to two
  // digits, and two spaces separate the date from the time.
  EXPECT_EQ(MultipartBoundary(DosDateTime{1994, 6, 5, 0, 9, 3, 7}),
            "Multipart Sun Jun 05  09:03:07 1994");
  EXPECT_EQ(MultipartBoundary(DosDateTime{2005, 12, 31, 6, 23, 59, 0}),
            "Multipart Sat Dec 31  23:59:00 2005");
}

TEST(SubmitParts, Recipients) {
  // An address in angle brackets wins over the name before it, comments in parentheses are
  // dropped, and empty items between commas add nothing. A header name is cut off when a blank
  // follows its colon, and a line that begins with a blank is read as a continuation.
  struct {
    const char* line;
    std::vector<std::string> recipients;
  } cases[] = {
      {"To: Taro <a.b>, c.d (Jiro)", {"a.b", "c.d"}},
      {" e.f,,\tg.h ,", {"e.f", "g.h"}},
      {"Cc: (only a comment)", {}},
      {"To: <a@b>(x)(y), \t c@d", {"a@b", "c@d"}},
      {"Bcc: (a) x@y (b) , (c)z@w", {"x@y", "z@w"}},
      {"To: 山田 <yamada@host.dom>", {"yamada@host.dom"}},
      {"To: a.b", {"a.b"}},
      {"To:a.b", {"To:a.b"}},  // not a header line: nothing is cut
      {"", {}},
  };
  for (const auto& c : cases) {
    // The list starts with an entry of its own to prove that CollectRecipients appends. To, Cc and
    // their continuation lines can then be fed in one after another without losing earlier
    // addresses.
    std::vector<std::string> got = {"before"};
    CollectRecipients(Utf8ToSjis(c.line), got);
    std::vector<std::string> expected = {"before"};
    expected.insert(expected.end(), c.recipients.begin(), c.recipients.end());
    EXPECT_EQ(got, expected) << c.line;
  }
}

}  // namespace
