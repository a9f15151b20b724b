#include "common/kanji.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/exit_codes.h"
#include "common/sjis.h"
#include "tests/support.h"

namespace {

using namespace std::string_literals;

struct Case {
  std::string in;
  std::string out;
};

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t at; (at = text.find('\n', start)) != text.npos; start = at + 1)
    lines.emplace_back(text.substr(start, at - start));
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::string ReplaceAll(std::string text, std::string_view from,
                       std::string_view to) {
  for (size_t at = 0; (at = text.find(from, at)) != text.npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

TEST(SjisToJisTest, Cases) {
  const Case cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"\x88\x9F", "\x1B$B\x30\x21\x1B(J"},
      {"\x82\xA0", "\x1B$B\x24\x22\x1B(J"},
      // Each run is opened and closed by itself.
      {"a\x88\x9F"
       "b\x88\x9F",
       "a\x1B$B\x30\x21\x1B(Jb\x1B$B\x30\x21\x1B(J"},
      // One run for consecutive characters (row and cell edges, both sides
      // of the trail gap at 0x7F and of the 0x9E split).
      {"\x81\x40\x81\x7E\x81\x80\x81\x9E\x81\xFC\x9F\xFC\xE0\x40\xEA\xA4",
       "\x1B$B\x21\x21\x21\x5F\x21\x60\x21\x7E\x22\x7E\x5E\x7E\x5F\x21\x74"
       "\x26\x1B(J"},
      // A half-width katakana byte ends the run and stays 8-bit.
      {"\x88\x9F\xB1", "\x1B$B\x30\x21\x1B(J\xB1"},
      {"\xB1\xB2\xB3", "\xB1\xB2\xB3"},
      // A lead byte without a trail byte is a single byte; the next byte is
      // looked at by itself.
      {"\x81\x20", "\x81\x20"},
      {"\x81\x20\x88\x9F", "\x81\x20\x1B$B\x30\x21\x1B(J"},
      {"\x88\x9F\x81\x7F", "\x1B$B\x30\x21\x1B(J\x81\x7F"},
      // Bytes that start no character, in and out of a run.
      {"\x80\xA0\xFD\xFE\xFF", "\x80\xA0\xFD\xFE\xFF"},
      {"\x88\x9F\xFD\x88\x9F", "\x1B$B\x30\x21\x1B(J\xFD\x1B$B\x30\x21\x1B(J"},
      // A lead byte in the last position is copied.
      {"a\x88", "a\x88"},
      {"\x88\x9F\x88", "\x1B$B\x30\x21\x1B(J\x88"},
      // Lead bytes 0xF0-0xFC lie outside JIS X 0208: written as computed.
      {"\xF0\x40\xFC\xFC", "\x1B$B\x7F\x21\x98\x7E\x1B(J"},
      // NUL and ESC in the text are plain single bytes.
      {"a\0b"s, "a\0b"s},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Hex(c.out), Hex(SjisToJis(c.in))) << Hex(c.in);
}

TEST(JisToSjisTest, Cases) {
  const Case cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"\x1B$B\x30\x21\x1B(B", "\x88\x9F"},
      {"\x1B$B\x30\x21\x1B(J", "\x88\x9F"},
      {"\x1B$@\x30\x21\x1B(J", "\x88\x9F"},
      {"\x1B$B\x24\x22\x1B(B", "\x82\xA0"},
      {"\x1B$B\x21\x21\x21\x5F\x21\x60\x21\x7E\x22\x7E\x5E\x7E\x5F\x21\x74"
       "\x26\x1B(J",
       "\x81\x40\x81\x7E\x81\x80\x81\x9E\x81\xFC\x9F\xFC\xE0\x40\xEA\xA4"},
      // Pairs that are no JIS X 0208 code are geta marks (see below).
      {"\x1B$B\x7F\x21\x98\x7E", "\x81\xAC\x81\xAC"},
      {"\x1B$B\xB9\x10\x1B(B/x", "\x81\xAC/x"},
      // An empty run.
      {"\x1B$B\x1B(Bx", "x"},
      // No shift back at the end of the line.
      {"\x1B$B\x30\x21", "\x88\x9F"},
      // Escapes that are not known lose their ESC alone.
      {"\x1B(I\x31", "(I\x31"},
      {"\x1B$A\x1B(Bz", "$Az"},
      {"a\x1B", "a"},
      {"a\x1B$", "a$"},
      {"\x1B$B\x30\x21\x1B(", "\x88\x9F("},
      // Two escapes in a row are both seen, in either mode.
      {"\x1B$B\x1B$B\x30\x21\x1B(B\x1B(Jx", "\x88\x9Fx"},
      {"\x1B\x1B$B\x30\x21", "\x88\x9F"},
      {"\x1B$B\x1B\x1B(Bx", "x"},
      // Shift codes SO and SI are ordinary bytes.
      {"\x0E\x31\x0F", "\x0E\x31\x0F"},
      // Half a character at the end of a run is copied.
      {"\x1B$B\x30\x21\x30", "\x88\x9F\x30"},
      {"\x1B$B\x30", "\x30"},
      {"\x1B$B\x30\x21\x07", "\x88\x9F\x81\xAC"},
      // Single bytes around runs; 8-bit bytes stay.
      {"a\x1B$B\x30\x21\x1B(Jb\xB1",
       "a\x88\x9F"
       "b\xB1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Hex(c.out), Hex(JisToSjis(c.in))) << Hex(c.in);
}

// In two-byte mode every pair that is not two bytes 0x21-0x7E, and every
// such byte left alone at the end of the line, reads as the geta mark: the
// arithmetic would make control bytes of some (0xB9 0x10 is CR "/", 0xD5
// 0x3E is ESC "]"). A pair cannot begin with ESC, which starts an escape
// sequence in either mode.
TEST(JisToSjisTest, EveryPairOutsideJisIsAGetaMark) {
  const std::string geta = "\x81\xAC";
  const auto jis = [](int b) { return b >= 0x21 && b <= 0x7E; };
  int pairs = 0;
  for (int j1 = 0; j1 < 256; ++j1) {
    for (int j2 = 0; j2 < 256; ++j2) {
      if ((jis(j1) && jis(j2)) || j1 == 0x1B) continue;
      ++pairs;
      const std::string pair = {static_cast<char>(j1), static_cast<char>(j2)};
      ASSERT_EQ(Hex(geta), Hex(JisToSjis("\x1B$B" + pair))) << Hex(pair);
      if (j2 == 0x1B) continue;
      ASSERT_EQ(
          Hex("a" + geta + "\x88\x9F" + geta + "b"),
          Hex(JisToSjis("a\x1B$B" + pair + "\x30\x21" + pair + "\x1B(Bb")))
          << Hex(pair);
    }
  }
  EXPECT_EQ(pairs, 256 * 256 - 94 * 94 - 256);
  for (int b = 0; b < 256; ++b) {
    if (jis(b) || b == 0x1B) continue;
    const std::string lone(1, static_cast<char>(b));
    EXPECT_EQ(Hex("\x88\x9F" + geta), Hex(JisToSjis("\x1B$B\x30\x21" + lone)))
        << Hex(lone);
  }
}

// Every valid double-byte code survives the way out and back, in one long
// run per lead byte (376 bytes: past the short text, so no byte may be lost
// to a cut either). Lead bytes up to 0xEF give JIS X 0208 bytes; 0xF0-0xFC
// lie outside it and come back as geta marks.
TEST(KanjiRoundTripTest, EveryDoubleByteCode) {
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead > 0x9F && lead < 0xE0) continue;
    std::string line;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      line += static_cast<char>(lead);
      line += static_cast<char>(trail);
    }
    const std::string jis = SjisToJis(line);
    ASSERT_EQ(line.size() + 6, jis.size()) << std::hex << lead;
    EXPECT_EQ("\x1B$B", jis.substr(0, 3));
    EXPECT_EQ("\x1B(J", jis.substr(jis.size() - 3));
    for (size_t i = 3; lead <= 0xEF && i < jis.size() - 3; ++i) {
      const unsigned char j = static_cast<unsigned char>(jis[i]);
      ASSERT_TRUE(j >= 0x21 && j <= 0x7E) << std::hex << lead << " " << i;
    }
    std::string back = line;
    if (lead >= 0xF0)
      for (size_t i = 0; i < back.size(); i += 2)
        back.replace(i, 2, "\x81\xAC");
    EXPECT_EQ(Hex(back), Hex(JisToSjis(jis))) << std::hex << lead;
  }
}

TEST(SjisToJisTest, LongLineIsNotCut) {
  // 127 characters convert to 260 bytes; all of them are kept.
  std::string line;
  for (int i = 0; i < 127; ++i) line += "\x88\x9F";
  const std::string jis = SjisToJis(line);
  ASSERT_EQ(260u, jis.size());
  EXPECT_EQ("\x1B(J", jis.substr(257));
  EXPECT_EQ(line, JisToSjis(jis));
}

// glibc's iconv judges the conversion: its ISO-2022-JP must match ours byte
// for byte once its shift back ESC "(B" is read as our ESC "(J", and it must
// read our lines back to the original Shift-JIS. The lines hold no "\" or "~",
// which read differently after ESC "(J".
TEST(SjisToJisTest, AgreesWithIconv) {
  const std::vector<std::string> lines = {
      "",
      "plain ASCII line, 40 bytes of it: 123456",
      Utf8ToSjis("Subject: 会議室のご案内"),
      Utf8ToSjis("東京都千代田区 1-2-3 山田ビル 4F"),
      Utf8ToSjis("ＡＢＣ１２３　全角英数と、記号！？「」『』【】"),
      Utf8ToSjis("ぁあぃいぅうぇえぉお ァアィイヴヵヶ"),
      Utf8ToSjis("漢字かなカナ混じりの文です。a亜b亜"),
      Utf8ToSjis("αβγ ΑΒΓ абв ┌─┐│└┘"),
      Utf8ToSjis("亜唖娃阿 腕 弌丐丕 熙"),
      Utf8ToSjis("末尾が漢字"),
  };
  std::vector<std::string> ours;
  for (const std::string& line : lines) ours.push_back(SjisToJis(line));
  const std::vector<std::string> theirs =
      SplitLines(RunFilter("iconv -f CP932 -t ISO-2022-JP", Join(lines)));
  ASSERT_EQ(lines.size(), theirs.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(Hex(theirs[i]), Hex(ReplaceAll(ours[i], "\x1B(J", "\x1B(B")))
        << i;
    EXPECT_EQ(Hex(lines[i]), Hex(JisToSjis(theirs[i]))) << i;
  }
  EXPECT_EQ(Join(lines),
            RunFilter("iconv -f ISO-2022-JP -t CP932", Join(ours)));
}

TEST(CopyToJisTest, ConvertsEveryLine) {
  ScratchDir dir;
  const std::string source = dir / "body.txt";
  const std::string target = dir / "body.jis";
  std::string kanji_300;  // read as its first 255 bytes: 127 characters
  for (int i = 0; i < 150; ++i) kanji_300 += "\x88\x9F";
  std::string jis_254;
  for (int i = 0; i < 127; ++i) jis_254 += "\x30\x21";
  WriteFile(source, "abc\r\n\x88\x9F\r\n\r\n" + kanji_300 +
                        "\r\nlast line\x82\xA0\x1A"
                        "after the end\r\n");
  CopyToJis(source, target);
  EXPECT_EQ(Hex("abc\r\n\x1B$B\x30\x21\x1B(J\r\n\r\n\x1B$B" + jis_254 +
                "\x1B(J\x88\r\nlast line\x1B$B\x24\x22\x1B(J\r\n"),
            Hex(ReadFile(target)));
}

TEST(CopyToJisTest, MissingSourceStops) {
  ScratchDir dir;
  const std::string source = dir / "missing.txt";
  EXPECT_EXIT(
      {
        dup2(2, 1);
        CopyToJis(source, dir / "out.txt");
      },
      ::testing::ExitedWithCode(kExitFile),
      "missing.txt " + std::string(Utf8ToSjis("の入力が出来ません.")));
  EXPECT_FALSE(PathExists(dir / "out.txt"));
}

}  // namespace
