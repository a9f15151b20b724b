/*
 * Checks the conversion between UTF-8 and Shift-JIS (CP932) in both directions, for literals
 * converted at compile time and for strings converted at run time. Expected bytes come from three
 * sources: lists written out by hand, the system's iconv as an outside judge, and the cp932
 * tables. The table test checks order and byte ranges, and the round-trip test then walks the same
 * tables entry by entry to judge the run-time functions. The last tests fix what malformed or
 * unmappable input turns into.
 */
#include "common/sjis.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Building from iterators keeps a zero byte, and separate numbers avoid a trap of string literals:
// in "\x80b" the b would be read as part of the hex escape.
std::string Bytes(std::initializer_list<unsigned char> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The UTF-8 bytes of one BMP code point.
std::string Utf8Of(uint32_t point) {
  std::string out;
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | (point >> 6));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    // U+8868 gives E8 A1 A8: the top 4 bits, then two groups of 6.
    out += static_cast<char>(0xE0 | (point >> 12));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
  return out;
}

// Writes the high byte first and leaves it out for one-byte codes: 0x955C gives 95 5C, 0xB1 gives
// B1 alone.
std::string CodeBytes(uint32_t code) {
  std::string out;
  if (code >= 0x100) out += static_cast<char>(code >> 8);
  out += static_cast<char>(code & 0xFF);
  return out;
}

// What iconv -f UTF-8 -t CP932 makes of utf8: an independent reader.
std::string IconvToCp932(const std::string& utf8) {
  // mkstemp writes the chosen name over the X characters, so this must be a writable array.
  char path[] = "/tmp/sjis_test_XXXXXX";
  const int fd = mkstemp(path);
  // Failures come back as a readable text that matches no expected bytes, so the comparing test
  // fails and shows the reason.
  if (fd < 0) return "<mkstemp failed>";
  const bool written =
      write(fd, utf8.data(), utf8.size()) == static_cast<ssize_t>(utf8.size());
  close(fd);
  std::string out = "<iconv failed>";
  if (written) {
    const std::string command =
        std::string("/usr/bin/iconv -f UTF-8 -t CP932 ") + path;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      // Drops the failure text, which stays in place when popen itself fails.
      out.clear();
      char buffer[256];
      size_t got;
      while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, got);
      }
      // iconv exits with a nonzero status on input it cannot convert; partial output is then
      // replaced, not compared.
      if (pclose(pipe) != 0) out = "<iconv failed>";
    }
  }
  unlink(path);
  return out;
}

// Compile-time checks: the literal is a constant expression.
static_assert("－"_sj == "\x81\x7C");
static_assert("ｱ"_sj == "\xB1");
static_assert(""_sj.empty());
// The size counts the inner NUL, so the length is taken from the literal and not from a search for
// its end.
static_assert("A\0B"_sj.size() == 3);
static_assert(u8"表"_sj == "\x95\x5C");

TEST(SjisLiteralTest, FullWidthSigns) {
  EXPECT_EQ(std::string("－"_sj), Bytes({0x81, 0x7C}));
  EXPECT_EQ(std::string("＞"_sj), Bytes({0x81, 0x84}));
  EXPECT_EQ(std::string("＜"_sj), Bytes({0x81, 0x83}));
  EXPECT_EQ(std::string("　"_sj), Bytes({0x81, 0x40}));
  EXPECT_EQ(std::string("～"_sj), Bytes({0x81, 0x60}));
  EXPECT_EQ(std::string("￢"_sj), Bytes({0x81, 0xCA}));
}

TEST(SjisLiteralTest, HalfWidthKatakanaIsOneByte) {
  EXPECT_EQ(std::string("ｱ"_sj), Bytes({0xB1}));
  EXPECT_EQ(std::string("｡ｶﾞﾟ"_sj), Bytes({0xA1, 0xB6, 0xDE, 0xDF}));
}

TEST(SjisLiteralTest, MixedAsciiAndKanji) {
  const std::string line = std::string("Subject: ") + std::string("題名"_sj);
  EXPECT_EQ(line, "Subject: " + Bytes({0x91, 0xE8, 0x96, 0xBC}));
  // The trail byte of 表 is 0x5C, the value of a backslash; the real backslash after B must still
  // come through as itself.
  EXPECT_EQ(std::string("A表B\\~"_sj), "A" + Bytes({0x95, 0x5C}) + "B\\~");
  EXPECT_EQ(std::string("ディスク入力エラ－"_sj),
            Bytes({0x83, 0x66, 0x83, 0x42, 0x83, 0x58, 0x83, 0x4E, 0x93, 0xFC,
                   0x97, 0xCD, 0x83, 0x47, 0x83, 0x89, 0x81, 0x7C}));
}

TEST(SjisLiteralTest, EmbeddedNulIsKept) {
  constexpr std::string_view view = "漢\0字"_sj;
  EXPECT_EQ(view.size(), 5u);
  EXPECT_EQ(std::string(view), Bytes({0x8A, 0xBF, 0x00, 0x8E, 0x9A}));
}

TEST(SjisLiteralTest, SameLiteralSameStorage) {
  // Compares addresses, not text: two uses of one literal must share the same array.
  EXPECT_EQ("同じ"_sj.data(), "同じ"_sj.data());
}

TEST(SjisLiteralTest, LookAlikesMapToTheFullWidthForms) {
  // These characters share a code with a full-width form, so the way back does not return them:
  // U+2212 and U+FF0D both become 0x817C.
  EXPECT_EQ(std::string("\u2212"_sj), Bytes({0x81, 0x7C}));
  EXPECT_EQ(std::string("\u301C"_sj), Bytes({0x81, 0x60}));
  EXPECT_EQ(std::string("\u2016"_sj), Bytes({0x81, 0x61}));
  EXPECT_EQ(std::string("\u2014"_sj), Bytes({0x81, 0x5C}));
  EXPECT_EQ(std::string("\u00A2\u00A3\u00AC"_sj),
            Bytes({0x81, 0x91, 0x81, 0x92, 0x81, 0xCA}));
}

TEST(SjisLiteralTest, DuplicatesUseTheCanonicalCode) {
  // U+2252 is both 0x81E0 and 0x8790; U+2235 both 0x81E6 and 0x879A.
  EXPECT_EQ(std::string("≒∵"_sj), Bytes({0x81, 0xE0, 0x81, 0xE6}));
  // The IBM extension characters take their 0xFA40-0xFC4B codes, not the
  // NEC-selected 0xED40-0xEEFC ones (U+9AD9 is 0xEEE0 and 0xFBFC), as the
  // code page's own converters write them. Both decode to the same character.
  EXPECT_EQ(std::string("髙"_sj), Bytes({0xFB, 0xFC}));
  EXPECT_EQ(SjisToUtf8(Bytes({0xEE, 0xE0})), "髙");
  // U+FFE2 is 0x81CA, 0xEEF9 and 0xFA54.
  EXPECT_EQ(Utf8ToSjis(SjisToUtf8(Bytes({0xEE, 0xF9, 0xFA, 0x54}))),
            Bytes({0x81, 0xCA, 0x81, 0xCA}));
}

TEST(SjisLiteralTest, AgreesWithIconv) {
  const std::string_view literals[] = {"ディスク入力エラ－"_sj,
                                       "題名"_sj,
                                       "＞＜　"_sj,
                                       "ｱｲｳｴｵﾞﾟ"_sj,
                                       "表示ソ能"_sj,
                                       "①Ⅹ㈱"_sj,
                                       "√⊥∮∑"_sj,
                                       "～￢∥"_sj,
                                       "半角ｶﾅと全角カナ、漢字。"_sj,
                                       "ABC 123 \\ ~"_sj,
                                       "髙ⅰ＂＇￤"_sj};
  // The same strings in the same order as literals, since entries are paired by index; the
  // assertion below compares only the counts.
  const char* const utf8[] = {"ディスク入力エラ－",
                              "題名",
                              "＞＜　",
                              "ｱｲｳｴｵﾞﾟ",
                              "表示ソ能",
                              "①Ⅹ㈱",
                              "√⊥∮∑",
                              "～￢∥",
                              "半角ｶﾅと全角カナ、漢字。",
                              "ABC 123 \\ ~",
                              "髙ⅰ＂＇￤"};
  static_assert(std::size(literals) == std::size(utf8));
  for (size_t i = 0; i < std::size(literals); ++i) {
    EXPECT_EQ(std::string(literals[i]), IconvToCp932(utf8[i])) << utf8[i];
    EXPECT_EQ(std::string(literals[i]), Utf8ToSjis(utf8[i])) << utf8[i];
  }
}

TEST(SjisTableTest, SortedAndWellFormed) {
  using cp932::kCp932ToUnicode;
  using cp932::kUnicodeToCp932;
  // The key is in the upper 16 bits of an entry. Strictly rising keys also rule out duplicates.
  for (size_t i = 1; i < std::size(kUnicodeToCp932); ++i) {
    ASSERT_LT(kUnicodeToCp932[i - 1] >> 16, kUnicodeToCp932[i] >> 16) << i;
  }
  for (size_t i = 1; i < std::size(kCp932ToUnicode); ++i) {
    ASSERT_LT(kCp932ToUnicode[i - 1] >> 16, kCp932ToUnicode[i] >> 16) << i;
  }
  for (const uint32_t entry : kCp932ToUnicode) {
    const uint32_t code = entry >> 16;
    if (code < 0x100) {
      // One-byte entries are half-width katakana only, so ASCII is not in the table and the table
      // walks below do not cover it.
      ASSERT_TRUE(code >= 0xA1 && code <= 0xDF) << std::hex << code;
      continue;
    }
    const uint32_t lead = code >> 8;
    const uint32_t trail = code & 0xFF;
    // The gap from 0xA0 to 0xDF keeps lead bytes apart from the one-byte katakana, so the first
    // byte alone tells the length of a code.
    ASSERT_TRUE((lead >= 0x81 && lead <= 0x9F) ||
                (lead >= 0xE0 && lead <= 0xFC))
        << std::hex << code;
    ASSERT_TRUE(trail >= 0x40 && trail <= 0xFC && trail != 0x7F)
        << std::hex << code;
  }
  // The JIS X 0208 rows alone have 6879 characters.
  EXPECT_GT(std::size(kCp932ToUnicode), 7000u);
}

TEST(SjisRuntimeTest, EveryCodeRoundTrips) {
  size_t canonical = 0;
  for (const uint32_t entry : cp932::kCp932ToUnicode) {
    const uint32_t code = entry >> 16;
    const uint32_t point = entry & 0xFFFF;
    const std::string sjis = CodeBytes(code);
    const std::string utf8 = SjisToUtf8(sjis);
    ASSERT_EQ(utf8, Utf8Of(point)) << std::hex << code;
    const std::string back = Utf8ToSjis(utf8);
    // A duplicate code comes back as the canonical one, which decodes to the
    // same character.
    ASSERT_EQ(SjisToUtf8(back), utf8) << std::hex << code;
    // 0xEEE0 decodes to U+9AD9, which is written back as 0xFBFC; such a code passes here but is
    // not counted as canonical.
    ASSERT_EQ(back, CodeBytes(cp932::Cp932Code(point))) << std::hex << code;
    if (back == sjis) ++canonical;
  }
  // The other direction reaches the look-alikes, which no code decodes to: U+2212 must give
  // 0x817C.
  for (const uint32_t entry : cp932::kUnicodeToCp932) {
    const std::string utf8 = Utf8Of(entry >> 16);
    ASSERT_EQ(Utf8ToSjis(utf8), CodeBytes(entry & 0xFFFF))
        << std::hex << (entry >> 16);
  }
  // Every character has exactly one canonical code.
  EXPECT_EQ(canonical, std::size(cp932::kUnicodeToCp932) - 7);
}

TEST(SjisRuntimeTest, Utf8ToSjisMarksWhatItCannotConvert) {
  // A well-formed character without a code gives one "?" for its four bytes, while malformed input
  // below gives one for each byte.
  EXPECT_EQ(Utf8ToSjis("a\U0001F600b"), "a?b");  // not in CP932
  EXPECT_EQ(Utf8ToSjis("\u00E9"), "?");          // not in CP932
  EXPECT_EQ(Utf8ToSjis("x\xFFy"), "x?y");
  EXPECT_EQ(Utf8ToSjis("\xE3\x81"), "??");       // cut short
  EXPECT_EQ(Utf8ToSjis("\xC0\xAF"), "??");       // overlong
  EXPECT_EQ(Utf8ToSjis("\xED\xA0\x80"), "???");  // surrogate
  // The explicit length is needed: a view made from "\0" alone would be empty.
  EXPECT_EQ(Utf8ToSjis(std::string_view("\0", 1)), std::string(1, '\0'));
}

TEST(SjisRuntimeTest, SjisToUtf8MarksWhatItCannotConvert) {
  // U+FFFD, the replacement character, in UTF-8.
  const std::string bad = "\xEF\xBF\xBD";
  EXPECT_EQ(SjisToUtf8(Bytes({'a', 0x80, 'b'})), "a" + bad + "b");
  EXPECT_EQ(SjisToUtf8("\xA0\xFD\xFE\xFF"), bad + bad + bad + bad);
  EXPECT_EQ(SjisToUtf8("\x81"), bad);                    // lead at the end
  // '1' is 0x31, below the lowest trail byte 0x40, so only the lead is replaced and the digit is
  // kept.
  EXPECT_EQ(SjisToUtf8(Bytes({0x81, '1'})), bad + "1");  // no trail byte
  // Both bytes have the shape of a pair, so they are consumed together and give one mark, with no
  // "@" left over from 0x40.
  EXPECT_EQ(SjisToUtf8("\x85\x40"), bad);                // unassigned code
  // 0x5C is a trail byte after 0x95 but a backslash after 0xB1, which is complete by itself.
  EXPECT_EQ(SjisToUtf8(Bytes({0x95, 0x5C, 0xB1, 0x5C})), "表ｱ\\");
}

}  // namespace
