#include "common/header_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/kanji.h"
#include "common/sjis.h"
#include "host/host.h"
#include "tests/support.h"

namespace {

struct Case {
  std::string in;
  std::string out;
};

// Reads header lines as a mail reader does: Python's email.header decodes
// each line's encoded words, and their text is given back in code page 932.
std::vector<std::string> ReadWithPython(const std::vector<std::string>& lines) {
  ScratchDir dir;
  std::string input;
  for (const std::string& line : lines) input += line + "\n";
  WriteFile(dir / "in", input);
  WriteFile(dir / "read.py",
            "import sys\n"
            "from email.header import decode_header\n"
            "for line in sys.stdin.read().splitlines():\n"
            "    out = b''\n"
            "    for part, charset in decode_header(line):\n"
            "        if isinstance(part, str):\n"
            "            part = part.encode('ascii')\n"
            "        if charset:\n"
            "            part = part.decode(charset).encode('cp932')\n"
            "        out += part\n"
            "    sys.stdout.buffer.write(out + b'\\n')\n");
  const CommandResult result =
      RunCommand("python3 " + (dir / "read.py") + " < " + (dir / "in"));
  EXPECT_EQ(0, result.exit_code);
  std::vector<std::string> read;
  size_t start = 0;
  for (size_t at; (at = result.output.find('\n', start)) != std::string::npos;
       start = at + 1)
    read.push_back(result.output.substr(start, at - start));
  return read;
}

TEST(EncodeHeaderWordsTest, Cases) {
  const std::string word = "=?ISO-2022-JP?B?GyRCMCEbKEo=?=";  // 0x88 0x9F
  const Case cases[] = {
      {"", ""},
      {"Subject: plain text", "Subject: plain text"},
      {"Subject: \x88\x9F", "Subject: " + word},
      // Blanks between two runs go inside one word, which keeps them.
      {"\x88\x9F \x88\x9F", "=?ISO-2022-JP?B?GyRCMCEbKEogGyRCMCEbKEo=?="},
      {"\x88\x9F \x88\x9F ", "=?ISO-2022-JP?B?GyRCMCEbKEogGyRCMCEbKEo=?= "},
      // Each run between other single bytes is a word of its own.
      {"a\x88\x9F"
       "b",
       "a" + word + "b"},
      // Half-width katakana and other 8-bit bytes stay as they are.
      {"\xB1\xB2 \x88\x9F\xB3", "\xB1\xB2 " + word + "\xB3"},
      {"\x80\xA0\xFD", "\x80\xA0\xFD"},
      // A lead byte without a trail byte, also in the last position.
      {"x\x81\x20", "x\x81\x20"},
      {"x\x88", "x\x88"},
      {"\x88\x9F\x88", word + "\x88"},
      // One run for two characters: 8 bytes of JIS text, one filled group.
      {"\x88\x9F\x88\x9F", "=?ISO-2022-JP?B?GyRCMCEwIRsoSg==?="},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Hex(c.out), Hex(EncodeHeaderWords(c.in, "ISO-2022-JP")))
        << Hex(c.in);
}

TEST(EncodeJisBase64Test, Cases) {
  const Case cases[] = {
      {"", ""},
      {"A", "QQ=="},
      {"AB", "QUI="},
      {"ABC", "QUJD"},
      {"ABCD", "QUJDRA=="},
      {"\xFB\xFF\xBF", "+/+/"},  // no double-byte character here
      {"\x88\x9F", "GyRCMCEbKEo="},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.out, EncodeJisBase64(c.in)) << Hex(c.in);
}

TEST(MakeEncodedWordTest, LetterIsBForIso2022Jp) {
  EXPECT_EQ("=?ISO-2022-JP?B?QUJD?=",
            MakeEncodedWord("ISO-2022-JP", "B", "QUJD"));
  EXPECT_EQ("=?iso-2022-jp?B?QUJD?=",
            MakeEncodedWord("iso-2022-jp", "Q", "QUJD"));
  EXPECT_EQ("=?ISO-8859-1?Q?caf=E9?=",
            MakeEncodedWord("ISO-8859-1", "Q", "caf=E9"));
}

// What a mail reader makes of our header lines is the Shift-JIS we started
// from, blanks between kanji words included.
TEST(EncodeHeaderWordsTest, MailReaderReadsThemBack) {
  std::string long_subject = Utf8ToSjis("Subject: ");
  for (int i = 0; i < 100; ++i) long_subject += Utf8ToSjis("長");
  const std::vector<std::string> lines = {
      Utf8ToSjis("Subject: 会議室のご案内"),
      Utf8ToSjis("Subject: Re: 漢字かなカナ混じり (3) とABC"),
      Utf8ToSjis("From: 山田太郎 <yamada@example.jp>"),
      Utf8ToSjis("From: 山田 太郎 <yamada@example.jp>"),
      Utf8ToSjis("Subject: Re: 夏山 情報 と  冬山 a 春"),
      Utf8ToSjis("X-Note: αβγ, ┌─┐, 亜/熙"),
      long_subject,
  };
  std::vector<std::string> encoded;
  for (const std::string& line : lines) {
    encoded.push_back(EncodeHeaderWords(line, "ISO-2022-JP"));
    for (unsigned char c : encoded.back()) ASSERT_LT(c, 0x80) << line;
  }
  // 100 characters are one word of 300 base64 bytes: nothing is cut.
  EXPECT_EQ(9u + 16 + 4 * ((3 + 200 + 3 + 2) / 3) + 2, encoded.back().size());
  const std::vector<std::string> read = ReadWithPython(encoded);
  ASSERT_EQ(lines.size(), read.size());
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(Hex(lines[i]), Hex(read[i])) << encoded[i];
}

TEST(WriteEncodedHeaderTest, WritesTheLineAndALineEnd) {
  ScratchDir dir;
  TextFile file;
  ASSERT_EQ(0, DosCreate(file, dir / "head.txt"));
  WriteEncodedHeader(file, "Subject: \x88\x9F", "ISO-2022-JP");
  WriteEncodedHeader(file, "To: user", "ISO-2022-JP");
  ASSERT_EQ(0, DosClose(file));
  EXPECT_EQ("Subject: =?ISO-2022-JP?B?GyRCMCEbKEo=?=\r\nTo: user\r\n",
            ReadFile(dir / "head.txt"));
}

}  // namespace
