/*
 * Checks the termcap loader, the capability lookups, the decoding of capability strings and the
 * screen output built on them. A test typically writes a capability file under a scratch root,
 * points TERM (at times TERMCAP or CC) at an entry, calls LoadTermcap and reads capabilities back
 * by their two-letter names. The loaded entry and the environment belong to the whole process, so
 * the fixture resets both around a test. Cases that end the program run in a child, whose exit
 * code and message the parent checks. The later tests compare real entries with the terminfo form
 * of the same terminal.
 */
#include "common/termcap.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/exit_codes.h"
#include "common/screen.h"
#include "host/host.h"
#include "tests/support.h"

namespace {

const std::string kEsc = "\x1b";

// The ansi entry of the terminal capability file, and entries that build
// on it.
const char kAnsi[] =
    "# terminals\n"
    "\n"
    "ansi|ANSI terminal:\\\n"
    "\t:cl=\\E[2J:ce=\\E[K:\\\n"
    "\t:cm=\\E[%i%d;%dH:co#80:li#25:\n"
    "kid|inherits ansi:\\\n"
    "\t:ce@:cl=\\E[H\\E[J:am:tc=ansi:\n";

struct TermcapTest : ::testing::Test {
  ScratchDir root;
  void SetUp() override {
    setenv("MORVANE_ROOT", root.path.c_str(), 1);
    // Values inherited from the developer's shell would change the result: TERMCAP names another
    // file, and CC, often the C compiler in a build shell, replaces the command character.
    unsetenv("TERMCAP");
    unsetenv("CC");
    setenv("TERM", "ansi", 1);
  }
  void TearDown() override {
    // Drops the entry so that the next test in this process cannot read capabilities loaded here.
    FreeTermcap();
    for (const char* name : {"MORVANE_ROOT", "TERMCAP", "TERM", "CC"})
      unsetenv(name);
  }
  // Writes the file that LoadTermcap reads while TERMCAP is unset. A second call replaces it, so a
  // loop can load one file after another.
  void Termcap(const std::string& text) {
    WriteFile(root / "etc/termcap", text);
  }
  // What the statement writes to standard output.
  template <typename F>
  std::string Output(F statement) {
    testing::internal::CaptureStdout();
    statement();
    // Text still buffered in the host layer has to reach standard output before the capture ends,
    // or it would be missing from the result.
    DosFlushOutput();
    return testing::internal::GetCapturedStdout();
  }
};

// Runs the statement in a child, its standard output joined to standard
// error, and expects the message and the exit code.
#define EXPECT_STOPS(statement, code, message) \
  EXPECT_EXIT(                                 \
      {                                        \
        fflush(stdout);                        \
        dup2(2, 1);                            \
        statement;                             \
        DosExit(99);                           \
      },                                       \
      ::testing::ExitedWithCode(code), message)

TEST_F(TermcapTest, ReadsAnEntry) {
  Termcap(kAnsi);
  LoadTermcap();
  EXPECT_EQ(GetCapString("cl"), kEsc + "[2J");
  EXPECT_EQ(GetCapNumber("co"), 80);
  EXPECT_EQ(GetCapNumber("li"), 25);
  // An absent number reads as -1, which keeps it apart from any size an entry would give.
  EXPECT_EQ(GetCapNumber("xx"), -1);
  EXPECT_FALSE(GetCapFlag("co"));
  // A number can be read as a string too: the lookup gives the digits that follow "#".
  EXPECT_EQ(GetCapString("co"), "80");
  // CapGoto takes the column before the row, both from 0. "%i" adds one to each and the row is
  // printed first, so column 0, row 20 gives "21;1".
  EXPECT_EQ(CapGoto(GetCapString("cm"), 0, 20), kEsc + "[21;1H");
}

// The entry "kid" is read before the one its tc= names: its own cl wins over that of ansi, "ce@"
// cancels the inherited ce, and li and cm come through from ansi.
TEST_F(TermcapTest, ChainInheritsAndCancels) {
  // CR LF line ends read as LF ones do.
  std::string crlf;
  // In the CR LF copy the backslash that continues a line stands before the CR, so continuation
  // has to be recognised there as well.
  for (char c : std::string(kAnsi))
    crlf += c == '\n' ? "\r\n" : std::string(1, c);
  for (const std::string& file : {std::string(kAnsi), crlf}) {
    Termcap(file);
    setenv("TERM", "kid", 1);
    LoadTermcap();
    EXPECT_EQ(GetCapString("cl"), kEsc + "[H" + kEsc + "[J");
    EXPECT_EQ(GetCapString("ce"), "");
    EXPECT_TRUE(GetCapFlag("am"));
    EXPECT_EQ(GetCapNumber("li"), 25);
    // The lookup decodes "\E" but leaves the "%" sequences alone; they are expanded later by
    // CapGoto.
    EXPECT_EQ(GetCapString("cm"), kEsc + "[%i%d;%dH");
  }
}

// An unknown TERM is no error at load time: strings read as empty and numbers as -1. The program
// stops only when the empty cm reaches CapGoto. A tc= that names an absent entry, by contrast,
// stops the load.
TEST_F(TermcapTest, EntryNotInTheFileLoadsNothing) {
  Termcap(kAnsi);
  setenv("TERM", "vt52", 1);
  LoadTermcap();
  EXPECT_EQ(GetCapString("cl"), "");
  EXPECT_EQ(GetCapNumber("co"), -1);
  EXPECT_STOPS(CapGoto(GetCapString("cm"), 0, 0), kExitRefused, "^oops\n$");
}

// TERMCAP in DOS form lies under MORVANE_ROOT; a value that begins with "/"
// is a path on this host (TERMCAP=~/.termcap as the shell expands it),
// outside the root too, and a missing one is named as it was given.
TEST_F(TermcapTest, TermcapNamesTheFileInDosFormOrAsAHostPath) {
  WriteFile(root / "my/caps", kAnsi);
  ScratchDir home;
  WriteFile(home / ".termcap", kAnsi);
  const std::string names[] = {"\\my\\caps", "my/../my/caps", root / "my/caps",
                               home / ".termcap"};
  const std::filesystem::path cwd = std::filesystem::current_path();
  // The second name is relative, so the test moves to the root, from where my/caps can be reached.
  ASSERT_EQ(chdir(root.path.c_str()), 0);
  for (const std::string& name : names) {
    setenv("TERMCAP", name.c_str(), 1);
    LoadTermcap();
    EXPECT_EQ(GetCapNumber("co"), 80) << name;
    // Without this, the 80 columns of the previous name could hide a failure to load the next one.
    FreeTermcap();
  }
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  setenv("TERMCAP", "\\my\\none", 1);
  EXPECT_STOPS(LoadTermcap(), kExitFile, "none");
  setenv("TERMCAP", "/my/caps", 1);  // under the root only in DOS form
  // The pattern holds the name between ": " and a blank, so a name rewritten to DOS form or
  // prefixed with the root would not match.
  EXPECT_STOPS(LoadTermcap(), kExitFile, ": /my/caps ");
  const std::string missing = home / "none";
  setenv("TERMCAP", missing.c_str(), 1);
  EXPECT_STOPS(LoadTermcap(), kExitFile, ": " + missing + " ");
}

TEST(DecodeCapStringTest, Cases) {
  struct Case {
    std::string raw, bytes;
  };
  // An octal escape needs three digits, so "\12" stays as it is, and "\777" (511) keeps its low
  // eight bits, 0xff. "\200" stands for a NUL byte, while "\000" gives the digit "0". A caret
  // takes the next byte whatever it is: in "^\101" it consumes the backslash, giving 0x1c, and
  // "101" remains as text. A caret at the very end is dropped, and an unknown escape such as "\q"
  // is kept whole.
  const Case cases[] = {
      {"^[[H", "\x1b[H"},
      {"^^", "^"},
      {"^^^A", std::string("^\x01")},
      {"\\033[m", "\x1b[m"},
      {"\\072", ":"},
      {"\\200", std::string(1, '\0')},
      {"\\000", "0"},
      {"\\777", "\xff"},
      {"a\\qb", "a\\qb"},
      {"\\12", "\\12"},
      {"\\E[K", "\x1b[K"},
      {"\\n", "\x0a\x0b"},
      {"\\r\\t\\b\\f", "\r\t\b\f"},
      {"%%%%", "%"},
      {"^h^z^?", "\x08\x1a?"},
      {"x^", "x"},
      {"^\\101",
       "\x1c"
       "101"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Hex(DecodeCapString(c.raw)), Hex(c.bytes)) << c.raw;
}

// The entry's CC names "%" as its command character and the environment's CC supplies "#".
// LoadTermcap keeps the pair, and DecodeCapString applies it to strings decoded afterwards: the
// lone "%" and the doubled "%%" each come out as one "#".
TEST_F(TermcapTest, CommandCharacterIsReplaced) {
  Termcap("cc|command character:\\\n\t:CC=%:ho=%[H:\n");
  setenv("TERM", "cc", 1);
  setenv("CC", "#", 1);
  LoadTermcap();
  EXPECT_EQ(DecodeCapString("%[H%%"), "#[H#");
}

TEST_F(TermcapTest, CapGotoCases) {
  struct Case {
    std::string cursor;
    int column, row;
    std::string result;
  };
  // "%r" puts the column first: with "%i", column 8 and row 9 print as "09;10". "%>" takes two
  // bytes, a limit and an addend: with 16 and 5, row 16 is not above the limit and stays, while
  // column 17 becomes 22. "%d" prints a 16-bit unsigned value, so row -2 shows as 65534.
  const Case cases[] = {
      {"\x1b[%i%d;%dH", 0, 20, "\x1b[21;1H"},
      {"\x1b[%d;%dH", 5, 7, "\x1b[7;5H"},
      {"%r%d,%d", 5, 7, "5,7"},
      {"%i%r%2;%2", 8, 9, "09;10"},
      {"%3/%3", 12, 999, "999/012"},
      {"%>\x10\x05%d %d", 17, 16, "16 22"},
      {"\x1bY", 3, 4, "\x1bY"},
      {"%d", 0, -2, "65534"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Hex(CapGoto(c.cursor, c.column, c.row)), Hex(c.result))
        << c.cursor;
  // A value too wide for its field stops the program instead of losing digits: 100 does not fit
  // "%2", nor 1000 "%3". An empty cursor string stops it too.
  const Case errors[] = {
      {"", 0, 0, ""}, {"%2", 0, 100, ""}, {"%3;%3", 1000, 0, ""}};
  for (const Case& c : errors)
    EXPECT_STOPS(CapGoto(c.cursor, c.column, c.row), kExitRefused, "^oops\n$")
        << c.cursor;
}

TEST_F(TermcapTest, CapPutDropsTheDelay) {
  struct Case {
    std::string string, parameter, written;
  };
  // A delay is leading digits with an optional "*"; "*x" has no digits and is written whole. An
  // empty parameter prints as 0 under "%d". "%." writes the parameter's byte itself, and "%+ "
  // adds the blank to it: 0x41 + 0x20 gives "a".
  const Case cases[] = {
      {DecodeCapString("50\\E[H"), "", "\x1b[H"},
      {"3*x", "", "x"},
      {"*x", "", "*x"},
      {"\x1b[%dA", "", "\x1b[0A"},
      {"\x1b[%dA", "12", "\x1b[12A"},
      {"\x1bY%.", "A",
       "\x1bY"
       "A"},
      {"\x1bY%+ ", "A",
       "\x1bY"
       "a"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Hex(Output([&] { CapPut(c.string, 1, c.parameter); })),
              Hex(c.written))
        << c.string;
}

TEST_F(TermcapTest, UnusableEntriesStop) {
  // One name line, 255 lines of co and a last line of li make 257 lines. The table below swaps the
  // leading "many|" for "ansi|", the entry that TERM selects.
  std::string many = "many|many lines:\\\n";
  for (int i = 0; i < 255; ++i) many += "\t:co#80:\\\n";
  many += "\t:li#24:\n";
  struct Error {
    const char* name;
    std::string file;
    const char* message;
  };
  // A malformed line before the wanted entry stops the load as well (the vt52 case). The overlong
  // line counts 255 bytes from its first colon: the colon, 253 letters and the closing colon. A
  // tc= naming an absent entry gives the same message as a real loop.
  const Error errors[] = {
      {"comment inside", "ansi|a:\\\n# no\n\t:co#80:\n", "Bad termcap entry"},
      {"empty line inside", "ansi|a:\\\n\n\t:co#80:\n", "Bad termcap entry"},
      {"no final colon", "ansi|a:\\\n\t:co#80\n", "Bad termcap entry"},
      {"name line without colon", "vt52\nansi|a:\\\n\t:co#80:\n",
       "Bad termcap entry"},
      {"too many lines", "ansi|" + many.substr(5), "termcap entry too long"},
      {"too long a line", "ansi|a:\\\n\t:" + std::string(253, 'x') + ":\n",
       "termcap entry too long"},
      {"names itself", "ansi|a:\\\n\t:co#80:tc=ansi:\n", "Infinite tc= loop"},
      {"names no entry", "ansi|a:\\\n\t:co#80:tc=gone:\n", "Infinite tc= loop"},
      {"six entries",
       "ansi|:\\\n\t:tc=b:\nb|:\\\n\t:tc=c:\nc|:\\\n\t:tc=d:\n"
       "d|:\\\n\t:tc=e:\ne|:\\\n\t:tc=f:\nf|:\\\n\t:co#1:\n",
       "Infinite tc= loop"},
  };
  for (const Error& e : errors) {
    Termcap(e.file);
    EXPECT_STOPS(LoadTermcap(), kExitRefused,
                 std::string("^") + e.message + "\n$")
        << e.name;
  }
  unsetenv("TERM");
  EXPECT_STOPS(LoadTermcap(), kExitRefused, "^\"TERM\" is not set.\n$");
}

TEST_F(TermcapTest, FiveEntriesAreAccepted) {
  // A chain of five entries is the longest that loads; a line of 254
  // bytes from its first colon is stored whole.
  Termcap(
      "ansi|:\\\n\t:tc=b:\nb|:\\\n\t:tc=c:\nc|:\\\n\t:tc=d:\n"
      "d|:\\\n\t:tc=e:\ne|:\\\n\t:xy=" +
      std::string(249, 'x') + ":\n");
  LoadTermcap();
  // ":xy=", 249 letters and the closing colon make 254 bytes, one fewer than the line refused in
  // UnusableEntriesStop.
  EXPECT_EQ(GetCapString("xy"), std::string(249, 'x'));
}

// ---- Real entries, as infocmp writes them ---------------------------------

std::string Fixture(const std::string& name) {
  return ReadFile(std::string(MORVANE_SOURCE_DIR) + "/tests/termcap/" + name);
}

// The bytes of a terminfo string value (escapes of the terminfo form,
// padding "$<...>" dropped).
std::string TerminfoBytes(std::string_view value) {
  std::string bytes;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '$' && i + 1 < value.size() && value[i + 1] == '<') {
      // Leaves i on the ">", which the loop's own step then passes: "\E[H$<50>x" gives ESC, "[H"
      // and "x".
      i = value.find('>', i);
    } else if (c == '^' && i + 1 < value.size()) {
      // Keeps the low five bits: "^H" (0x48) becomes 0x08 and "^[" (0x5b) becomes 0x1b.
      bytes += static_cast<char>(value[++i] & 0x1f);
    } else if (c == '\\' && i + 1 < value.size()) {
      const char e = value[++i];
      // The two texts pair up by position, so they must stay equally long; both "s" and "S" map to
      // a blank.
      const std::string_view from = "EenrtbfsS", to = "\x1b\x1b\n\r\t\b\f  ";
      // An octal escape is read as three digits starting at e, and i moves on by the two others:
      // "\017" gives 0x0f. Any other byte stands for itself, as in "\,".
      if (from.find(e) != std::string_view::npos)
        bytes += to[from.find(e)];
      else if (e >= '0' && e <= '7')
        bytes += static_cast<char>(
            std::stoi(std::string(value.substr(i, 3)), nullptr, 8)),
            i += 2;
      else
        bytes += e;
    } else {
      bytes += c;
    }
  }
  return bytes;
}

// The value of a capability in the terminfo form ("" when absent).
std::string TerminfoValue(const std::string& terminfo, const std::string& cap) {
  std::istringstream lines(terminfo);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() < 2 || line[0] != '\t') continue;
    line = line.substr(1, line.size() - 2);  // no TAB, no final ","
    // The "=" or "#" is part of the prefix compared, so a search for "el" passes over "el1=".
    // "cols#80" yields "80".
    if (line.rfind(cap + "=", 0) == 0 || line.rfind(cap + "#", 0) == 0)
      return line.substr(cap.size() + 1);
  }
  return "";
}

TEST_F(TermcapTest, RealEntriesGiveTheBytesOfTheirTerminfoForm) {
  for (const char* term : {"xterm", "vt100", "linux", "screen", "ansi"}) {
    SCOPED_TRACE(term);
    const std::string terminfo = Fixture(std::string(term) + ".terminfo");
    // With an empty fixture every terminfo value would read as "", and the comparisons below would
    // prove nothing.
    ASSERT_FALSE(terminfo.empty());
    Termcap(Fixture(std::string(term) + ".termcap"));
    setenv("TERM", term, 1);
    LoadTermcap();
    for (const auto& [cap, info] : {std::pair{"cl", "clear"}, {"ce", "el"}}) {
      EXPECT_EQ(Hex(Output([&] { CapPut(GetCapString(cap), 1, ""); })),
                Hex(TerminfoBytes(TerminfoValue(terminfo, info))))
          << cap;
    }
    for (const auto& [cap, info] : {std::pair{"co", "cols"}, {"li", "lines"}}) {
      const std::string value = TerminfoValue(terminfo, info);
      // An entry that leaves out its size must do so in both forms; the lookup then gives -1.
      EXPECT_EQ(GetCapNumber(cap), value.empty() ? -1 : std::stoi(value));
    }
    std::istringstream cups(Fixture(std::string(term) + ".cup"));
    int row, column;
    std::string hex;
    int positions = 0;
    // Each record holds row, column and the expected bytes in hex. The row comes first here, while
    // CapGoto takes the column first.
    while (cups >> row >> column >> hex) {
      std::string written = Output(
          [&] { CapPut(CapGoto(GetCapString("cm"), column, row), 1, ""); });
      std::string got = Hex(written);
      // The fixture's hex is lower case without blanks, so Hex's form is brought to it before
      // comparing.
      std::erase(got, ' ');
      for (char& c : got) c = static_cast<char>(tolower(c));
      EXPECT_EQ(got, hex) << row << " " << column;
      ++positions;
    }
    // The loop would pass silently over an empty or unreadable file; the count makes that fail.
    EXPECT_EQ(positions, 6);
  }
}

TEST_F(TermcapTest, ScreenOperationsDrawWithTheEntry) {
  Termcap(Fixture("linux.termcap"));  // no "co", no "li": 80 x 24
  setenv("TERM", "linux", 1);
  LoadTermcap();
  const std::string clear = kEsc + "[H" + kEsc + "[J";
  const std::string eol = kEsc + "[K";
  EXPECT_EQ(Hex(Output(ScreenSetup)), Hex(clear));
  EXPECT_EQ(ScreenLines(), 24);
  // On 24 lines the rule stands on row 20 and the prompt on row 22. Each operation moves first and
  // then erases to the end of the line, so old text does not remain beside the new.
  EXPECT_EQ(Output(DrawRule), kEsc + "[20;1H" + eol + std::string(80, '-'));
  EXPECT_EQ(Output(GotoPromptLine), kEsc + "[22;1H" + eol);
  EXPECT_EQ(Output(GotoTopLine), kEsc + "[1;1H" + eol);
  // ClearRows(2) erases two rows, 2 and 3, and leaves the top row alone.
  EXPECT_EQ(Output([] { ClearRows(2); }),
            kEsc + "[2;1H" + eol + kEsc + "[3;1H" + eol);
  EXPECT_EQ(Output(ClearScreen), clear);
}

}  // namespace
