// The console of a UTF-8 terminal: the rule that turns it on, the output
// converted as it is printed (every character of the code page, judged by
// iconv; invalid bytes; characters split between prints; control strings),
// and answers read back into Shift-JIS.

#include "host/console.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <clocale>
#include <cstdio>
#include <string>

#include "host/cp932.h"
#include "host/host.h"
#include "tests/support.h"

namespace {

using host_detail::ConsoleSetting;

// Every code the table decodes, one after the other.
std::string EveryCode() {
  std::string bytes;
  for (const uint32_t entry : cp932::kCp932ToUnicode) {
    const uint32_t code = entry >> 16;
    if (code >= 0x100) bytes += static_cast<char>(code >> 8);
    bytes += static_cast<char>(code & 0xFF);
  }
  return bytes;
}

// Runs the test with the console forced to the setting, then leaves it as
// every other test has it (Shift-JIS).
struct ConsoleTest : ::testing::Test {
  ScratchDir dir;
  void Force(const char* setting) {
    setenv("MORVANE_CONSOLE", setting, 1);
    host_detail::StartConsole();
  }
  void TearDown() override { Force("sjis"); }

  // What the statement prints, as it reaches standard output.
  template <typename F>
  std::string Printed(F statement) {
    testing::internal::CaptureStdout();
    statement();
    DosFlushOutput();
    return testing::internal::GetCapturedStdout();
  }
};

TEST(ConsoleRuleTest, SettingTerminalAndCodeset) {
  struct Case {
    const char* setting;
    bool terminal;
    const char* codeset;
    bool utf8;
  };
  const Case cases[] = {
      {"", true, "UTF-8", true},
      {"auto", true, "utf8", true},
      {"", true, "ANSI_X3.4-1968", false},
      {"", true, "EUC-JP", false},
      {"", true, "", false},
      {"", false, "UTF-8", false},
      {"sjis", true, "UTF-8", false},
      {"SJIS", true, "UTF-8", false},
      {"utf8", false, "", true},
      {"UTF8", false, "ISO-8859-1", true},
      {"yes", true, "UTF-8", true},
      {"yes", false, "UTF-8", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(
        host_detail::ConsoleIsUtf8(host_detail::ConsoleSettingOf(c.setting),
                                   c.terminal, c.codeset),
        c.utf8)
        << c.setting << " " << c.terminal << " " << c.codeset;
  for (const char* name : {"UTF-8", "utf-8", "UTF8", "utf_8"})
    EXPECT_TRUE(host_detail::CodesetIsUtf8(name)) << name;
  for (const char* name : {"UTF-16", "SJIS", "CP932", "utf"})
    EXPECT_FALSE(host_detail::CodesetIsUtf8(name)) << name;
}

TEST(ConsoleRuleTest, AnswersAreReadBackOnlyFromATerminal) {
  using host_detail::InputIsUtf8;
  EXPECT_TRUE(InputIsUtf8(ConsoleSetting::kAuto, true, true));
  EXPECT_FALSE(InputIsUtf8(ConsoleSetting::kAuto, true, false));  // a file
  EXPECT_FALSE(InputIsUtf8(ConsoleSetting::kAuto, false, true));
  EXPECT_FALSE(InputIsUtf8(ConsoleSetting::kSjis, false, true));
  EXPECT_TRUE(InputIsUtf8(ConsoleSetting::kUtf8, true, false));
}

TEST(ConsoleRuleTest, LocaleCodesetFromTheEnvironment) {
  struct Case {
    const char* lc_all;
    const char* lang;
    bool utf8;
  };
  // "ja_JP.UTF-8" need not be installed: its name still says UTF-8.
  const Case cases[] = {
      {"C.UTF-8", "C", true},    {"", "C.UTF-8", true},
      {"C", "C.UTF-8", false},   {"", "C", false},
      {"", "POSIX", false},      {"ja_JP.UTF-8@cjknarrow", "", true},
      {"xx_YY.eucJP", "", false}};
  for (const Case& c : cases) {
    setenv("LC_ALL", c.lc_all, 1);
    unsetenv("LC_CTYPE");
    setenv("LANG", c.lang, 1);
    EXPECT_EQ(host_detail::CodesetIsUtf8(host_detail::LocaleCodeset()), c.utf8)
        << c.lc_all << " " << c.lang;
    // The C library's own locale is left alone.
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
  }
  unsetenv("LC_ALL");
  setenv("LANG", "C", 1);
}

TEST_F(ConsoleTest, EveryCharacterInPiecesOfEverySize) {
  const std::string every = EveryCode();
  const std::string judged = RunFilter("iconv -f CP932 -t UTF-8", every);
  ASSERT_FALSE(judged.empty());
  EXPECT_EQ(SjisToUtf8(every), judged);
  Force("utf8");
  for (size_t piece : {1, 2, 3, 7, 4096}) {
    const std::string shown = Printed([&] {
      for (size_t at = 0; at < every.size(); at += piece)
        DosPrint(std::string_view(every).substr(at, piece));
    });
    ASSERT_EQ(shown, judged) << "pieces of " << piece;
  }
  // Without the conversion the bytes go out as they are.
  Force("sjis");
  EXPECT_EQ(Printed([&] { DosPrint(every); }), every);
}

TEST_F(ConsoleTest, InvalidBytesShowAsReplacementCharacters) {
  const std::string bad = "\xEF\xBF\xBD";
  struct Case {
    std::string sjis, utf8;
  };
  const Case cases[] = {
      {"\x80", bad},
      {"\xA0", bad},
      {"\xFD\xFE\xFF", bad + bad + bad},
      {"\x85\x40", bad},  // lead and trail without a character
      {"\x82\x7F"
       "a",
       bad + "\x7F"
             "a"},               // 0x7F is no trail byte
      {"\x82\x0A", bad + "\n"},  // a line end after a lone lead byte
      {"\x1B[7m\x93\xFA\x1B[m", "\x1B[7m\xE6\x97\xA5\x1B[m"},
      {"\xB1\xDF", "\xEF\xBD\xB1\xEF\xBE\x9F"},  // half-width katakana
  };
  Force("utf8");
  for (const Case& c : cases)
    EXPECT_EQ(Printed([&] { DosPrintLine(c.sjis); }), c.utf8 + "\n")
        << Hex(c.sjis);
}

TEST_F(ConsoleTest, SplitCharactersAndControlStrings) {
  Force("utf8");
  // "日本" with its characters split between prints, across a flush.
  EXPECT_EQ(Printed([] {
              DosPrint("\x93");
              DosFlushOutput();
              DosPrint("\xFA\x96");
              DosPrintLine("\x7B");
            }),
            "\xE6\x97\xA5\xE6\x9C\xAC\n");
  // A control string goes out unchanged, high bytes and all; a lead byte
  // before it has lost its trail byte.
  EXPECT_EQ(Printed([] {
              DosPrint("a\x93");
              DosPrintControl("\x1B[\x84\x88H");
              DosPrint("b");
            }),
            "a\xEF\xBF\xBD\x1B[\x84\x88H"
            "b");
  // Printing a lead byte last, the program's end shows it.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        DosPrint("x\x93");
        DosExit(0);
      },
      ::testing::ExitedWithCode(0), "x\xEF\xBF\xBD");
}

TEST_F(ConsoleTest, AnswersTypedInUtf8ComeBackInShiftJis) {
  const std::string wide(400, 'x');
  std::string long_utf8;
  for (int i = 0; i < 400; ++i) long_utf8 += "\xE3\x81\x82";  // あ
  std::string long_sjis;
  for (int i = 0; i < 128; ++i) long_sjis += "\x82\xA0";
  long_sjis.resize(255);
  WriteFile(dir / "typed",
            "\xE5\xB1\xB1\xEF\xBC\x9E\r\n"  // 山＞
            "\xF0\x9F\x98\x80!\n"           // no Shift-JIS form
            "\xEF\xBD\xB6\xEF\xBE\x97\n"    // ｶﾗ
            "\xFF\n" +
                long_utf8 + "\n" + wide + "\r");
  const char* expected[] = {"\x8E\x52\x81\x84", "?!",   "\xB6\xD7", "?",
                            long_sjis.c_str(),  nullptr};
  Force("utf8");
  ASSERT_NE(std::freopen((dir / "typed").c_str(), "r", stdin), nullptr);
  std::string answer;
  for (const char* want : expected) {
    if (want == nullptr) break;
    ASSERT_TRUE(DosReadAnswer(answer));
    EXPECT_EQ(answer, want) << Hex(answer);
  }
  ASSERT_TRUE(DosReadAnswer(answer));
  EXPECT_EQ(answer, wide.substr(0, 255));
  EXPECT_FALSE(DosReadAnswer(answer));

  // The same from the console opened as a file; with the conversion off the
  // bytes are the answer.
  WriteFile(dir / "console", "\xE5\xB1\xB1\xEF\xBC\x9E\n\xF0\x9F\x98\x80!\n");
  TextFile console;
  ASSERT_EQ(DosOpenRead(console, dir / "console"), 0);
  ASSERT_TRUE(DosReadAnswer(console, answer));
  EXPECT_EQ(answer, "\x8E\x52\x81\x84");
  Force("sjis");
  ASSERT_TRUE(DosReadAnswer(console, answer));
  EXPECT_EQ(answer, "\xF0\x9F\x98\x80!");
  EXPECT_EQ(DosClose(console), 0);
}

}  // namespace
