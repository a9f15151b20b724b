// The capture log in any of its codes: told apart by its bytes, converted
// to the lines the same log gives in Shift-JIS.

#include "converter/log_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/sjis.h"
#include "tests/support.h"

namespace {

using LogReaderTest = InScratchDir;

std::vector<std::string> Lines(const std::string& bytes) {
  WriteFile(std::filesystem::current_path() / "log", bytes);
  TextFile log;
  EXPECT_EQ(DosOpenRead(log, "log"), 0);
  LogReader reader;
  reader.log = &log;
  std::vector<std::string> lines;
  std::string line;
  while (ReadLogLine(reader, line)) lines.push_back(line);
  (void)DosClose(log);
  return lines;
}

TEST_F(LogReaderTest, EveryCodeGivesTheShiftJisLines) {
  const std::string kana = "＞テスト　ｶﾅ漢字";
  const std::string sjis = Utf8ToSjis(kana);
  // EUC-JP of the same text, by iconv.
  const std::string euc =
      RunFilter("iconv -f UTF-8 -t EUC-JP-MS", kana + "\r\n");
  const std::string long_text(300, 'x');
  const std::string long_kana = std::string(200, 'x') + "漢字の行" + kana;
  const struct {
    std::string what, bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"ASCII", "go\r\n\x1b[2Jmenu\r\n", {"go", "\x1b[2Jmenu"}},
      {"Shift-JIS", "go\r\n" + sjis + "\r\n", {"go", sjis}},
      {"UTF-8", "go\r\n" + kana + "\r\n", {"go", sjis}},
      {"EUC-JP", "go\r\n" + euc, {"go", sjis}},
      {"UTF-8 with LF", kana + "\n" + kana + "\n", {sjis, sjis}},
      // Valid as UTF-8 and as Shift-JIS: Shift-JIS.
      {"both", "\xc3\xa9\r\n", {"\xc3\xa9"}},
      {"no code at all", "\xff\xfe\x80\r\n", {"\xff\xfe\x80"}},
      {"a long line", long_text + "\r\n", {long_text.substr(0, 255)}},
      {"a long UTF-8 line",
       long_kana + "\r\n",
       {Utf8ToSjis(long_kana).substr(0, 255)}},
      // Not Shift-JIS (0xFE is no trail byte): EUC-JP, its other planes too.
      {"EUC-JP's other planes",
       "\xb0\xfe\x8f\xa1\xa1\x8e\xb1\r\n",
       {"\x88\xfc?\xb1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Lines(c.bytes), c.lines) << c.what;
}

// A UTF-8 log whose first Japanese line reads as Shift-JIS too is held
// until its bytes tell; lines of ASCII before it pass at once.
TEST_F(LogReaderTest, HeldUntilTheBytesTell) {
  std::string log = "first\r\n\xc3\xa9\r\nplain\r\n";
  for (int i = 0; i < 50; ++i) log += "メールの受信です。\r\n";
  const std::vector<std::string> lines = Lines(log);
  ASSERT_EQ(lines.size(), 53u);
  EXPECT_EQ(lines[0], "first");
  EXPECT_EQ(lines[1], "?");  // e with acute has no Shift-JIS form
  EXPECT_EQ(lines[2], "plain");
  EXPECT_EQ(lines[52], Utf8ToSjis("メールの受信です。"));
}

// Every code of JIS X 0208 (and the special rows code page 932 adds there)
// as iconv converts it, one code a line: arithmetic gives the character.
TEST(EucToSjisTest, EveryJisCodeAsIconvHasIt) {
  std::string euc;
  for (int row = 0xA1; row <= 0xF4; ++row)
    for (int cell = 0xA1; cell <= 0xFE; ++cell)
      euc += std::string{static_cast<char>(row), static_cast<char>(cell), '\n'};
  const std::string want =
      RunFilter("(iconv -c -f EUC-JP-MS -t CP932 2>/dev/null || true)", euc);
  size_t at = 0, compared = 0;
  for (size_t i = 0; i < euc.size(); i += 3) {
    const size_t end = want.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const std::string theirs = want.substr(at, end - at);
    at = end + 1;
    if (theirs.empty()) continue;  // no character there
    // The same character: where code page 932 has it twice, iconv gives
    // the other code.
    EXPECT_EQ(SjisToUtf8(EucToSjis(euc.substr(i, 2))), SjisToUtf8(theirs))
        << Hex(euc.substr(i, 2));
    ++compared;
  }
  EXPECT_GT(compared, 6800u);
}

}  // namespace
