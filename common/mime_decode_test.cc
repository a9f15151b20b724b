#include "common/mime_decode.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/exit_codes.h"
#include "common/sjis.h"
#include "host/host.h"
#include "tests/support.h"

namespace {

using namespace std::string_literals;

struct Case {
  std::string in;
  std::string out;
};

// The stop message alone on standard output, nothing else.
constexpr char kDecodeError[] = "^MIME Decode ERROR\n$";

TEST(DecodeBase64Test, Cases) {
  const Case cases[] = {
      {"", ""},
      {"QUJD", "ABC"},
      {"QUI=", "AB"},
      {"QQ==", "A"},
      // A filled-up group in the middle ends nothing.
      {"QQ==QUJD", "AABC"},
      {"QUI=QQ==", "ABA"},
      {"AAAA", "\0\0\0"s},
      {"////", "\xFF\xFF\xFF"},
      {"+/+/", "\xFB\xFF\xBF"},
      // Characters outside the alphabet count as 0.
      {"QU!D", "\x41\x40\x03"},
      {"Q Q=", "\x40\x04"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Hex(c.out), Hex(DecodeBase64(c.in))) << c.in;
}

// Every byte value, encoded by coreutils' base64.
TEST(DecodeBase64Test, ReadsWhatBase64Wrote) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  for (size_t size : {256u, 255u, 254u}) {
    std::string text = RunFilter("base64 -w0", bytes.substr(0, size));
    EXPECT_EQ(Hex(bytes.substr(0, size)), Hex(DecodeBase64(text))) << size;
  }
}

TEST(DecodeBase64Test, MalformedLengthStops) {
  const char* errors[] = {"QUJ", "Q", "QU", "QUJDQ", "QUJDQUI=Q=="};
  for (const char* text : errors) {
    EXPECT_EXIT(
        {
          fflush(stdout);
          dup2(2, 1);
          (void)DecodeBase64(text);
          DosExit(99);
        },
        ::testing::ExitedWithCode(kExitRefused), kDecodeError)
        << text;
  }
}

TEST(DecodeEncodedWordsTest, Cases) {
  const std::string kanji = "\x88\x9F";
  const Case cases[] = {
      {"", ""},
      {"Subject: plain", "Subject: plain"},
      {"Subject: =?ISO-2022-JP?B?GyRCMCEbKEI=?=", "Subject: " + kanji},
      {"Subject: =?iso-2022-jp?b?GyRCMCEbKEI=?=", "Subject: " + kanji},
      {"=?ISO-2022-JP?B?GyRCMCEbKEo=?=", kanji},
      // The second word in lower case, with the space between kept.
      {"=?ISO-2022-JP?B?GyRCMCEbKEI=?= =?iso-2022-jp?B?GyRCMCEbKEI=?=",
       kanji + " " + kanji},
      {"a=?ISO-2022-JP?B?GyRCMCEbKEI=?=b", "a" + kanji + "b"},
      // A "?=" before the first word stays.
      {"why?= =?ISO-2022-JP?B?GyRCMCEbKEI=?=", "why?= " + kanji},
      // Other charsets are not touched.
      {"=?ISO-8859-1?Q?caf=E9?=", "=?ISO-8859-1?Q?caf=E9?="},
      {"=?ISO-8859-1?B?QUJD?= =?ISO-2022-JP?B?GyRCMCEbKEI=?=",
       "=?ISO-8859-1?B?QUJD?= " + kanji},
      // Raw ISO-2022-JP is read with or without words in the line.
      {"\x1B$B\x30\x21\x1B(B", kanji},
      {"\x1B$B\x30\x21\x1B(B =?ISO-2022-JP?B?GyRCMCEbKEI=?=",
       kanji + " " + kanji},
      // An empty encoded text is an empty word.
      {"a=?ISO-2022-JP?B?"
       "?=b",
       "ab"},
      // A decoded text that holds a word is decoded in turn.
      {"=?ISO-2022-JP?B?PT9JU08tMjAyMi1KUD9CP0d5UkNNQ0ViS0VJPT89?=", kanji},
      // Words that cannot be decoded stay, and the search ends there.
      {"=?ISO-2022-JP?Q?=1B$B0!=1B(B?=", "=?ISO-2022-JP?Q?=1B$B0!=1B(B?="},
      {"=?ISO-2022-JP?Q?x?= =?ISO-2022-JP?B?GyRCMCEbKEI=?=",
       "=?ISO-2022-JP?Q?x?= =?ISO-2022-JP?B?GyRCMCEbKEI=?="},
      {"=?ISO-2022-JP?=", "=?ISO-2022-JP?="},
      {"=?ISO-2022-JP?", "=?ISO-2022-JP?"},
      {"=?ISO-2022-JP?B", "=?ISO-2022-JP?B"},
      {"=?ISO-2022-JP?B?GyRCMCEbKEI=", "=?ISO-2022-JP?B?GyRCMCEbKEI="},
      {"=?ISO-2022-JP?B?GyRCMCEbKEI=?= =?ISO-2022-JP?B?QUJD",
       kanji + " =?ISO-2022-JP?B?QUJD"},
      // A decoded text that opens a word it does not close.
      {"=?ISO-2022-JP?B?PT9JU08tMjAyMi1KUD9CP1FVSkQ=?= end",
       "=?ISO-2022-JP?B?QUJD end"},
      // Raw ISO-2022-JP before an undecodable word is still read.
      {"\x1B$B\x30\x21\x1B(B=?ISO-2022-JP?Q?x?=",
       kanji + "=?ISO-2022-JP?Q?x?="},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Hex(c.out), Hex(DecodeEncodedWords(c.in, "ISO-2022-JP"))) << c.in;
}

TEST(DecodeEncodedWordsTest, MalformedWordStops) {
  const char* errors[] = {
      "Subject: =?ISO-2022-JP?B?GyRCMCEbKEI?=",
      "=?ISO-2022-JP?B?GyRCMCEbKEI=?= =?ISO-2022-JP?B?QUJ?=",
  };
  for (const char* line : errors) {
    EXPECT_EXIT(
        {
          fflush(stdout);
          dup2(2, 1);
          (void)DecodeEncodedWords(line, "ISO-2022-JP");
          DosExit(99);
        },
        ::testing::ExitedWithCode(kExitRefused), kDecodeError)
        << line;
  }
}

// The check that lets a reader stop before writing anything must find
// exactly the lines on which the decoder ends the program: the clean ones
// are decoded to the same text, the others die.
TEST(TryDecodeEncodedWordsTest, AgreesWithTheDecoder) {
  const char* clean[] = {
      "Subject: =?ISO-2022-JP?B?GyRCMCEbKEI=?=",
      "=?iso-2022-jp?b?GyRCMCEbKEI=?= =?ISO-2022-JP?B?QUJD?=",
      "why?= =?ISO-2022-JP?B?GyRCMCEbKEI=?=",
      "=?ISO-8859-1?Q?caf=E9?=",
      "=?ISO-2022-JP?Q?abc?=",
      "=?ISO-2022-JP?B?QUJ",  // no closing "?=": left as it stands
      "=?ISO-2022-JP?=",
      // A decoded word that is itself a whole encoded word of "A".
      "=?ISO-2022-JP?B?PT9JU08tMjAyMi1KUD9CP1FRPT0/PQ==?=",
      "plain line",
  };
  for (const char* line : clean) {
    std::string decoded;
    EXPECT_TRUE(TryDecodeEncodedWords(line, "ISO-2022-JP", decoded)) << line;
    EXPECT_EQ(Hex(decoded), Hex(DecodeEncodedWords(line, "ISO-2022-JP")))
        << line;
  }
  const char* malformed[] = {
      "X-Subject: =?ISO-2022-JP?B?QUJ?=",
      "ok =?ISO-2022-JP?B?QUJD?= then =?iso-2022-jp?B?Q?=",
      // The malformed word appears only once the first is decoded.
      "=?ISO-2022-JP?B?PT9JU08tMjAyMi1KUD9CP1FRPQ==?=?=",
  };
  for (const char* line : malformed) {
    std::string decoded;
    EXPECT_FALSE(TryDecodeEncodedWords(line, "ISO-2022-JP", decoded)) << line;
    EXPECT_EXIT((void)DecodeEncodedWords(line, "ISO-2022-JP"),
                ::testing::ExitedWithCode(kExitRefused), "")
        << line;
  }
}

// Words written by Python's email package (lower-case charset and letter,
// shift back ESC "(B") read back to the Shift-JIS of the text. The texts
// are short enough to stay one word on one line.
TEST(DecodeEncodedWordsTest, ReadsPythonEncodedWords) {
  const std::vector<std::string> texts = {
      "会議室のご案内",
      "ＡＢＣ全角　と半角",
      "亜",
      "ぁあぃいぅうぇえぉおァアィイヴヵヶ",
      "αβγ ΑΒΓ абв",
  };
  std::string input;
  for (const std::string& text : texts) input += text + "\n";
  const std::string encoded = RunFilter(
      "python3 -c 'import sys\nfrom email.header import Header\n"
      "for t in sys.stdin.read().splitlines():\n"
      "  print(\"Subject: \" + Header(t, \"iso-2022-jp\").encode())'",
      input);
  size_t start = 0;
  for (const std::string& text : texts) {
    const size_t end = encoded.find('\n', start);
    ASSERT_NE(std::string::npos, end);
    const std::string line = encoded.substr(start, end - start);
    start = end + 1;
    EXPECT_EQ(Hex("Subject: " + Utf8ToSjis(text)),
              Hex(DecodeEncodedWords(line, "ISO-2022-JP")))
        << line;
  }
}

}  // namespace
