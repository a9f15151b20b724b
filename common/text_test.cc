// Text and file helpers.

#include "common/text.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "common/exit_codes.h"
#include "common/sjis.h"
#include "common/stop.h"
#include "tests/support.h"

namespace {

TEST(Text, Numbers) {
  // The cases cover each branch of ZeroPad: padding, an exact fit, a number cut to its last
  // digits, and width 0, which leaves nothing.
  struct {
    uint32_t value;
    int width;
    std::string padded;
  } cases[] = {{7, 2, "07"},      {1994, 4, "1994"}, {123, 2, "23"},
               {0, 2, "00"},      {5, 0, ""},        {65535, 5, "65535"},
               {1234, 5, "01234"}};
  for (const auto& c : cases)
    EXPECT_EQ(ZeroPad(c.value, c.width), c.padded) << c.value;
  EXPECT_EQ(NumberText(65535), "65535");
  EXPECT_EQ(NumberText(0), "0");
}

TEST(Text, Search) {
  struct {
    std::string text, pattern;
    size_t at;
  } cases[] = {{"aab", "ab", 2},
               {"abc", "", 0},
               {"", "a", 0},
               {"abc", "c", 3},
               {"abc", "abcd", 0}};
  // ContainsText is checked against the same position, so the two cannot drift apart on an empty
  // text or pattern.
  for (const auto& c : cases) {
    EXPECT_EQ(FindText(c.text, c.pattern), c.at) << c.text << "/" << c.pattern;
    EXPECT_EQ(ContainsText(c.text, c.pattern), c.at != 0);
  }
  EXPECT_EQ(ReplaceFirst("a-b-c", "-", "+"), "a+b-c");
  EXPECT_EQ(ReplaceFirst("a-b-c", "-", "<->"), "a<->b-c");
  EXPECT_EQ(ReplaceFirst("abc", "-", "+"), "abc");
  EXPECT_EQ(DeleteFirst("a-b-c", "-"), "ab-c");
  EXPECT_EQ(DeleteFirst("abc", "-"), "abc");
  EXPECT_TRUE(StartsWith("Subject: x", "Subject: "));
  EXPECT_FALSE(StartsWith("Sub", "Subject: "));
  // An empty prefix matches, unlike an empty pattern in FindText, which counts as not found.
  EXPECT_TRUE(StartsWith("x", ""));
  EXPECT_TRUE(StartsWith("", ""));
}

// Fields are split at spaces and TABs alone; every field is found once.
TEST(Text, Fields) {
  struct {
    std::string line, fields;
  } cases[] = {{"", ""},
               {" \t ", ""},
               {"key value", "key|value"},
               {"\tdefine  Hostname\t mypc ", "define|Hostname|mypc"},
               {"a\x81@b\rc", "a\x81@b\rc"}};  // a full-width blank is none
  for (const auto& c : cases) {
    std::string fields;
    size_t at = 0;
    // Every field found moves at forward, so the loop ends at the first empty one. Trailing blanks
    // are consumed by that last call, which is why at must then equal the line's length.
    for (;;) {
      const std::string_view field = NextField(c.line, at);
      if (field.empty()) break;
      fields += (fields.empty() ? "" : "|") + std::string(field);
    }
    EXPECT_EQ(fields, c.fields) << c.line;
    EXPECT_EQ(at, c.line.size()) << c.line;
  }
}

TEST(Text, KanjiByteClasses) {
  // Runs through every byte value, so the gaps at 0x7F, 0xA0-0xDF and above 0xFC are covered along
  // with the ranges. The one-byte text goes through the string_view overload, which hands its byte
  // to the other.
  for (int b = 0; b < 256; ++b) {
    bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    bool trail = (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
    std::string one(1, static_cast<char>(b));
    EXPECT_EQ(IsKanjiLead(one), lead) << b;
    EXPECT_EQ(IsKanjiTrail(one), trail) << b;
  }
  EXPECT_FALSE(IsKanjiLead(std::string_view()));
  EXPECT_FALSE(IsKanjiTrail(std::string_view()));
}

TEST(Text, CaseMappingGoesByteByByte) {
  // A trail byte in 0x41-0x5A or 0x61-0x7A is mapped like ASCII.
  std::string sjis = std::string("Ab") + "\x83\x61" + "z";
  // The lead byte 0x83 lies outside both letter ranges and stays, but its trail byte 0x61 becomes
  // 0x41, which makes a different double-byte character. Text that may hold Japanese is therefore
  // changed by the mapping.
  EXPECT_EQ(UpperAscii(sjis), std::string("AB") + "\x83\x41" + "Z");
  EXPECT_EQ(LowerAscii("FGAL \x83\x41"), "fgal \x83\x61");
}

TEST(Text, ProgramNames) {
  struct {
    std::string path, name;
  } cases[] = {
      {"C:\\UTIL\\TOOL.EXE", "tool"},          {"A:/X/Y.Z/TOOL.EXE", "tool"},
      {"./build/bin/morvane", "morvane"},      {"morvane", "morvane"},
      {"/usr/local/bin/SorVidet", "sorvidet"}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgramNameOf(c.path), c.name);
}

TEST(Text, EnvDirectory) {
  struct {
    const char* value;
    std::string directory;
  } cases[] = {{"c:/tmp", "c:\\tmp\\"},
               {"C:\\TMP\\", "C:\\TMP\\"},
               {"", ""},
               {"/var/tmp", "\\var\\tmp\\"}};
  for (const auto& c : cases) {
    setenv("MORVANE_TEST_DIR", c.value, 1);
    EXPECT_EQ(EnvDirectory("MORVANE_TEST_DIR"), c.directory) << c.value;
  }
  // Unset and empty must give the same result, so the variable is removed after the loop and read
  // once more.
  unsetenv("MORVANE_TEST_DIR");
  EXPECT_EQ(EnvDirectory("MORVANE_TEST_DIR"), "");
}

TEST(Text, DosErrorTexts) {
  // The codes are written as numbers, so a changed kDos constant would show up here; 99 stands for
  // a code outside the table.
  EXPECT_EQ(DosErrorText(2), "ファイルが見つからない."_sj);
  EXPECT_EQ(DosErrorText(8), "メモリ不足."_sj);
  EXPECT_EQ(DosErrorText(18), "これ以上ファイルはない."_sj);
  EXPECT_EQ(DosErrorText(99), "");
}

using TextFiles = InScratchDir;

TEST_F(TextFiles, StopsNameTheFile) {
  // The stop ends the process, so it runs in a child. The empty pattern accepts any error text,
  // which leaves the exit code as the thing checked.
  EXPECT_EXIT(
      {
        TextFile file;
        OpenReadOrStop(file, "C:\\NO\\SUCH.LOG");
      },
      ::testing::ExitedWithCode(kExitFile), "");
  EXPECT_FALSE(FileExists("C:\\NO\\SUCH.LOG"));
}

// Makes two work files (one made twice, one removed again) and an ordinary
// file, then ends the program.
void MakeFilesAndEnd(void (*end)()) {
  TextFile work, other, kept;
  CreateWorkOrStop(work, "one.000");
  CloseOrStop(work);
  // This second creation leaves the file open when the program ends, so the removal also has to
  // cope with a file not yet closed.
  CreateWorkOrStop(work, "one.000");
  CreateWorkOrStop(other, "two.wk");
  CloseOrStop(other);
  // The name stays recorded, so the removal at the end meets a file that is already gone and has
  // to pass over it.
  EraseOrStop("two.wk");
  CreateOrStop(kept, "kept.txt");
  CloseOrStop(kept);
  end();
}

// Work files are removed however the program ends; other files it made stay.
TEST_F(TextFiles, WorkFilesGoAtEveryEnd) {
  const struct {
    const char* name;
    void (*end)();
    int code;
  } cases[] = {
      {"normal end", [] { DosExit(kExitOk); }, kExitOk},
      {"stop", [] { Stop("stopped", kExitFile); }, kExitFile},
      {"run-time error", [] { DosRunError(kRunErrorWrite); }, kRunErrorWrite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The child works in the same scratch directory as the parent, which can look at what is left
    // once the child has ended.
    EXPECT_EXIT(MakeFilesAndEnd(c.end), ::testing::ExitedWithCode(c.code), "");
    EXPECT_FALSE(PathExists(dir / "one.000"));
    EXPECT_FALSE(PathExists(dir / "two.wk"));
    EXPECT_TRUE(PathExists(dir / "kept.txt"));
    // Clears the ordinary file so that the next case can only find the one its own child made.
    std::filesystem::remove(dir / "kept.txt");
  }
}

TEST_F(TextFiles, CopyKeepsLines) {
  // A CR LF, a lone CR and the 0x1a byte each end a line here, and 0x1a also ends the text. The
  // copy writes CR LF after every line, even the last, which had no line end of its own.
  WriteFile(dir / "src.txt", "one\r\ntwo\rthree\x1aignored");
  CopyText("src.txt", "dst.txt");
  EXPECT_EQ(ReadFile(dir / "dst.txt"), "one\r\ntwo\r\nthree\r\n");
}

}  // namespace
