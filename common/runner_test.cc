// Child programs: the command interpreter, the program search, arguments.

#include "common/runner.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/exit_codes.h"
#include "common/sjis.h"
#include "common/text.h"
#include "tests/support.h"

namespace {

// A scratch current directory with stub programs and a PATH directory.
struct RunnerTest : ::testing::Test {
  ScratchDir dir;
  std::string old_cwd, old_path;
  void SetUp() override {
    old_cwd = std::filesystem::current_path();
    old_path = getenv("PATH");
    std::filesystem::current_path(dir.path);
    std::filesystem::create_directories(dir / "bin");
    unsetenv("COMSPEC");
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd);
    setenv("PATH", old_path.c_str(), 1);
    unsetenv("COMSPEC");
  }
  void Stub(const std::string& path, const std::string& body) {
    WriteFile(dir / path, "#!/bin/sh\n" + body + "\n");
    chmod((dir / path).c_str(), 0755);
  }
};

TEST_F(RunnerTest, ShellRunsTheLine) {
  (void)RunShell("echo one > shell.txt; echo two >> shell.txt");
  EXPECT_EQ(ReadFile(dir / "shell.txt"), "one\ntwo\n");
  // COMSPEC gets "/C" and the line as its two arguments.
  Stub("bin/interp", "printf '%s|' \"$@\" > comspec.txt");
  setenv("COMSPEC", (dir / "bin/interp").c_str(), 1);
  (void)RunShell("mmencode a.gif> b");
  EXPECT_EQ(ReadFile(dir / "comspec.txt"), "/C|mmencode a.gif> b|");
}

TEST_F(RunnerTest, ShellThatCannotStartSaysWhy) {
  setenv("COMSPEC", (dir / "bin/none").c_str(), 1);
  testing::internal::CaptureStdout();
  (void)RunShell("x");
  DosFlushOutput();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            std::string("ファイルが見つからない."_sj) + "\n");
}

// The interpreter's exit code comes back; -1 for one that could not be
// started or was ended by a signal.
TEST_F(RunnerTest, ShellGivesTheExitCode) {
  const struct {
    const char *comspec, *line;
    int code;
  } cases[] = {
      {"", "exit 3", 3},
      {"", "true", 0},
      {"", "kill -TERM $$", -1},
      {"bin/none", "true", -1},
  };
  for (const auto& c : cases) {
    if (*c.comspec == '\0')
      unsetenv("COMSPEC");
    else
      setenv("COMSPEC", (dir / c.comspec).c_str(), 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunShell(c.line), c.code) << c.comspec << " " << c.line;
    DosFlushOutput();
    (void)testing::internal::GetCapturedStdout();
  }
}

// The text as a death-test pattern that matches it alone.
std::string Literal(std::string_view text) {
  std::string pattern;
  for (char c : text) {
    if (c == '\\' || c == '.') pattern += '\\';
    pattern += c;
  }
  return pattern;
}

TEST_F(RunnerTest, FindsProgramsInOrder) {
  Stub("ed.bat", "");
  Stub("bin/ed.com", "");
  Stub("bin/ed.EXE", "");
  Stub("bin/only.EXE", "");
  Stub("bin/vi", "");
  setenv("PATH", ((dir / "bin") + ":/usr/bin").c_str(), 1);
  EXPECT_EQ(FindProgram("ed"), "ed.BAT");  // current directory, case-blind
  EXPECT_EQ(FindProgram("only"), dir / "bin/only.EXE");
  EXPECT_EQ(FindProgram("vi"), dir / "bin/vi");  // a host program by name
  // Along PATH as in the current directory: without regard to case.
  Stub("bin/low.com", "echo low > low.txt");
  EXPECT_EQ(FindProgram("low"), dir / "bin/low.COM");
  EXPECT_TRUE(TryRunProgram("low", {}));
  EXPECT_EQ(ReadFile(dir / "low.txt"), "low\n");
  // A name with a "." as it stands, or a host program of that name.
  Stub("my.editor", "");
  Stub("bin/vim.basic", "");
  EXPECT_EQ(FindProgram("my.editor"), "my.editor");
  EXPECT_EQ(FindProgram("ED.BAT"), "ED.BAT");
  EXPECT_EQ(FindProgram("vim.basic"), dir / "bin/vim.basic");
  EXPECT_TRUE(ProgramExists("vim.basic"));
  EXPECT_TRUE(ProgramExists("ed"));
  // A host path, with or without an extension, whatever MORVANE_ROOT says.
  setenv("MORVANE_ROOT", "/nonexistent", 1);
  EXPECT_EQ(FindProgram(dir / "bin/vi"), dir / "bin/vi");
  EXPECT_EQ(FindProgram(dir / "bin/only.EXE"), dir / "bin/only.EXE");
  unsetenv("MORVANE_ROOT");
  // None of these names a file: "NAME not found." and exit code 1.
  for (const char* name : {"nothing", "", "no.such", "C:\\BIN\\ED.COM",
                           "./no.such", "/nonexistent/ed"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(ProgramExists(name));
    EXPECT_EXIT(
        {
          dup2(2, 1);
          (void)FindProgram(name);
        },
        ::testing::ExitedWithCode(kExitRefused),
        ": " + Literal(name) + " not found\\.\n$");
  }
}

// Each argument reaches the program whole, blanks and all, never through a
// shell.
TEST_F(RunnerTest, RunProgramPassesArgumentsWhole) {
  Stub("edit.bat", "printf '%s|' \"$@\" > edit.txt");
  RunProgram("edit", {"a.txt", "/tmp/with space/kelto.000", "",
                      "x;touch${IFS}injected"});
  EXPECT_EQ(ReadFile(dir / "edit.txt"),
            "a.txt|/tmp/with space/kelto.000||x;touch${IFS}injected|");
  EXPECT_FALSE(PathExists(dir / "injected"));
}

// TryRunProgram says whether there was a program to start, and starts it.
TEST_F(RunnerTest, TryRunProgramIsFalseOnlyWhenNothingIsFound) {
  testing::internal::CaptureStdout();
  EXPECT_FALSE(TryRunProgram("no.such", {}));
  EXPECT_FALSE(TryRunProgram("nothing", {}));
  Stub("ed.bat", "echo \"$1\" > ed.txt");
  EXPECT_TRUE(TryRunProgram("ed", {"a b"}));
  DosFlushOutput();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(ReadFile(dir / "ed.txt"), "a b\n");
}

// A program that is missing stops the run; one that is there but cannot be
// started says why and lets the caller go on.
TEST_F(RunnerTest, RunProgramThatIsMissingOrCannotStart) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        RunProgram("no.such", {});
      },
      ::testing::ExitedWithCode(kExitRefused), ": no.such not found.\n$");
  WriteFile(dir / "notes.txt", "not a program\n");
  testing::internal::CaptureStdout();
  RunProgram("notes.txt", {"x"});
  DosFlushOutput();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            DosErrorText(kDosAccessDenied) + "\n");
}

}  // namespace
