// The DOS services on POSIX: names, text-file rules, guarded creation,
// Japan time and run-time errors.

#include "host/host.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support.h"

namespace {

struct HostTest : ::testing::Test {
  ScratchDir dir;
  std::string old_cwd;
  void SetUp() override {
    old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    setenv("MORVANE_ROOT", dir.path.c_str(), 1);
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd);
    unsetenv("MORVANE_ROOT");
  }
};

std::vector<std::string> ReadLines(const std::string& name, size_t limit) {
  TextFile file;
  EXPECT_EQ(DosOpenRead(file, name), 0);
  std::vector<std::string> lines;
  std::string line;
  while (DosReadLine(file, line, limit)) lines.push_back(line);
  EXPECT_EQ(DosClose(file), 0);
  return lines;
}

// Mail others wrote: lines end at LF or CR LF, a bare CR and 0x1A are
// ordinary bytes, and nothing but a regular file reached by its own name is
// opened, without ever blocking.
TEST_F(HostTest, MailIsReadToItsPhysicalEndAndOnlyFromARegularFile) {
  WriteFile(dir / "box.txt",
            "From a\r\nbody \x1a more\r\nbare\rCR\nlf\n\r\nlast\r");
  TextFile file;
  ASSERT_EQ(DosOpenReadMail(file, "box.txt"), 0);
  std::vector<std::string> lines;
  std::string line;
  while (DosReadLine(file, line, kWholeLine)) lines.push_back(line);
  EXPECT_EQ(DosClose(file), 0);
  EXPECT_EQ(lines, (std::vector<std::string>{"From a", "body \x1a more",
                                             "bare\rCR", "lf", "", "last"}));
  EXPECT_EQ(ReadLines("box.txt", kWholeLine),
            (std::vector<std::string>{"From a", "body "}));

  ASSERT_EQ(mkfifo((dir / "fifo.txt").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir / "box.txt", dir / "link.txt");
  std::filesystem::create_directory(dir / "dir.txt");
  for (const char* name : {"fifo.txt", "link.txt", "dir.txt"})
    EXPECT_EQ(DosOpenReadMail(file, name), kDosAccessDenied) << name;
  EXPECT_EQ(DosOpenReadMail(file, "missing.txt"), kDosFileNotFound);
}

TEST_F(HostTest, NamesMapToTheHostTree) {
  std::filesystem::create_directories(dir / "ETC");
  WriteFile(dir / "ETC/NETWORK.DEF", "x");
  struct {
    std::string dos, host;
  } cases[] = {
      {"\\ETC\\NETWORK.DEF", dir / "ETC/NETWORK.DEF"},
      {"C:\\ETC\\NETWORK.DEF", dir / "ETC/NETWORK.DEF"},
      {"c:/etc/network.def", dir / "ETC/NETWORK.DEF"},  // case found
      {"/Etc\\Network.Def", dir / "ETC/NETWORK.DEF"},
      {"ETC\\NETWORK.DEF", "ETC/NETWORK.DEF"},  // relative stays relative
      {"etc\\missing.txt", "ETC/missing.txt"},  // existing part resolved
      {"D:sub\\new.txt", "sub/new.txt"},
      {"CON", "/dev/tty"},
      {"c:\\dev\\nul", "/dev/null"},
  };
  for (const auto& c : cases) EXPECT_EQ(DosHostPath(c.dos), c.host) << c.dos;
  unsetenv("MORVANE_ROOT");
  EXPECT_EQ(DosHostPath("\\tmp"), "/tmp");
}

TEST_F(HostTest, CreateReplacesAFileOfAnotherCase) {
  WriteFile(dir / "Queue.TXT", "old");
  TextFile file;
  ASSERT_EQ(DosCreate(file, "queue.txt"), 0);
  DosWriteLine(file, "new");
  ASSERT_EQ(DosClose(file), 0);
  EXPECT_EQ(ReadFile(dir / "Queue.TXT"), "new\r\n");
  EXPECT_FALSE(PathExists(dir / "queue.txt"));
  // A new file is listed at once for the next case-blind lookup.
  ASSERT_EQ(DosCreate(file, "Fresh.wrk"), 0);
  ASSERT_EQ(DosClose(file), 0);
  EXPECT_TRUE(DosIsFile("FRESH.WRK"));
  ASSERT_EQ(DosErase("fresh.WRK"), 0);
  EXPECT_FALSE(DosIsFile("Fresh.wrk"));
  // A lower-case name is found from any case, also one made by others.
  ASSERT_EQ(DosCreate(file, "42.txt"), 0);
  ASSERT_EQ(DosClose(file), 0);
  WriteFile(dir / "43.wrk", "");
  EXPECT_TRUE(DosIsFile("42.TXT"));
  EXPECT_TRUE(DosIsFile("43.Wrk"));
  EXPECT_FALSE(DosIsFile("44.TXT"));
}

TEST_F(HostTest, TextLinesFollowTheDosRules) {
  struct {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},          // CR alone ends a line
      {"a\nb\r\n", {"a\nb"}},          // a bare LF is part of the line
      {"a\r\n\nb\r\n", {"a", "\nb"}},  // an LF after CR LF starts the next
      {"a\r\n\r\n", {"a", ""}},
      {"last", {"last"}},  // no line end at the end
      {"a\r\n\x1a"
       "b\r\n",
       {"a"}},  // 0x1A ends the file
      {"a\x1a"
       "b",
       {"a"}},
      {std::string("n\0l\r\n", 5), {std::string("n\0l", 3)}},
      {"\x81\x84\xff\x80\r\n", {"\x81\x84\xff\x80"}},
  };
  for (const auto& c : cases) {
    WriteFile(dir / "t.txt", c.bytes);
    EXPECT_EQ(ReadLines("t.txt", kShortText), c.lines) << c.bytes;
  }
}

// A file record used again takes none of the rules of its last file: a
// scratch file after mail reads a bare CR as a line end again.
TEST_F(HostTest, AScratchFileAfterMailFollowsTheDosRules) {
  WriteFile(dir / "box.txt", "a\rb\n");
  TextFile file;
  ASSERT_EQ(DosOpenReadMail(file, "box.txt"), 0);
  ASSERT_EQ(DosClose(file), 0);
  DosCreateScratch(file, "\\", "scratch");
  DosWrite(file, "a\rb\r\n");
  ASSERT_EQ(DosRewind(file), 0);
  std::vector<std::string> lines;
  std::string line;
  while (DosReadLine(file, line, kWholeLine)) lines.push_back(line);
  DosDiscard(file);
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b"}));
}

// A work file held in its block serves one text after another: a text that
// fits is read back from the block and never reaches the file until the file
// is closed; one that outgrows the block goes to the file and is cut away
// when the file is emptied for the next text.
TEST_F(HostTest, AWorkFileHeldInItsBlockServesTextAfterText) {
  TextFile file;
  EXPECT_EQ(DosEmpty(file), kDosInvalidHandle);  // not open
  ASSERT_EQ(DosCreate(file, "w.000", CreateMode::kPrivate), 0);
  EXPECT_EQ(DosEmpty(file), kDosInvalidHandle);  // not held in its block
  DosHoldInBlock(file);
  const auto read_back = [&] {
    EXPECT_EQ(DosRewind(file), 0);
    std::vector<std::string> lines;
    std::string line;
    while (DosReadLine(file, line, kWholeLine)) lines.push_back(line);
    return lines;
  };
  const std::string long_line(70000, 'x');
  const std::vector<std::vector<std::string>> texts = {
      {"first", "text"}, {"a"}, {long_line, "after"}, {"short"}, {}};
  for (const std::vector<std::string>& text : texts) {
    ASSERT_EQ(DosEmpty(file), 0);
    for (const std::string& line : text) DosWriteLine(file, line);
    EXPECT_EQ(read_back(), text);
    EXPECT_EQ(read_back(), text);  // read again, as often as asked
    const uintmax_t on_disk = std::filesystem::file_size(dir / "w.000");
    EXPECT_EQ(on_disk, text.size() > 0 && text[0] == long_line
                           ? long_line.size() + 9
                           : 0u);
  }
  ASSERT_EQ(DosEmpty(file), 0);
  DosWriteLine(file, "last");
  EXPECT_EQ(read_back(), std::vector<std::string>{"last"});
  ASSERT_EQ(DosClose(file), 0);
  EXPECT_EQ(ReadFile(dir / "w.000"), "last\r\n");
  EXPECT_EQ(DosEmpty(file), kDosInvalidHandle);  // closed
}

// What callers ask of a file instead of looking into it: a bare LF that
// ends lines although the first block has CR LF, the name a file opened by
// its host path shows, and whether it is still being written.
TEST_F(HostTest, LfLineEndsHostPathsAndTheWritingState) {
  WriteFile(dir / "t.txt", "a\r\nb\nc\r\n\nd");
  EXPECT_EQ(ReadLines("t.txt", kShortText),
            (std::vector<std::string>{"a", "b\nc", "\nd"}));
  TextFile file;
  const std::string host_path = dir / "t.txt";
  ASSERT_EQ(DosOpenReadHost(file, host_path), 0);
  EXPECT_EQ(DosFileName(file), host_path);
  EXPECT_FALSE(DosIsWriting(file));
  DosEndLinesAtLf(file);
  std::vector<std::string> lines;
  std::string line;
  while (DosReadLine(file, line)) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", "", "d"}));
  ASSERT_EQ(DosClose(file), 0);
  EXPECT_NE(DosOpenReadHost(file, dir / "missing.txt"), 0);

  ASSERT_EQ(DosCreate(file, "w.txt", CreateMode::kPrivate), 0);
  EXPECT_EQ(DosFileName(file), "w.txt");
  EXPECT_TRUE(DosIsWriting(file));
  DosWriteLine(file, "x");
  ASSERT_EQ(DosRewind(file), 0);
  EXPECT_FALSE(DosIsWriting(file));
  ASSERT_EQ(DosClose(file), 0);
}

TEST_F(HostTest, LongLinesAreCutAcrossBlocks) {
  // Lines longer than a read block, and a CR LF split between two blocks.
  std::string big(200000, 'x');
  std::string bytes = big + "\r\nshort\r\n" + std::string(65535, 'y') + "\r\nz";
  WriteFile(dir / "t.txt", bytes);
  std::vector<std::string> cut = ReadLines("t.txt", kShortText);
  ASSERT_EQ(cut.size(), 4u);
  EXPECT_EQ(cut[0], std::string(255, 'x'));
  EXPECT_EQ(cut[1], "short");
  EXPECT_EQ(cut[2], std::string(255, 'y'));
  EXPECT_EQ(cut[3], "z");
  std::vector<std::string> whole = ReadLines("t.txt", kWholeLine);
  ASSERT_EQ(whole.size(), 4u);
  EXPECT_EQ(whole[0], big);
  EXPECT_EQ(whole[2], std::string(65535, 'y'));
}

TEST_F(HostTest, ReadOnlyCountsAsAbsent) {
  WriteFile(dir / "ro.def", "x");
  EXPECT_TRUE(DosFileFound("ro.def"));
  chmod((dir / "ro.def").c_str(), 0444);
  EXPECT_FALSE(DosFileFound("ro.def"));  // also for the superuser
  EXPECT_FALSE(DosFileFound("missing.def"));
  std::filesystem::create_directories(dir / "adir");
  EXPECT_FALSE(DosFileFound("adir"));
  EXPECT_FALSE(DosIsFile("adir"));
}

TEST_F(HostTest, WorkFilesArePrivateAndNeverThroughALink) {
  TextFile file;
  ASSERT_EQ(DosCreate(file, "work.000", CreateMode::kPrivate), 0);
  ASSERT_EQ(DosClose(file), 0);
  struct stat st;
  ASSERT_EQ(stat((dir / "work.000").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  WriteFile(dir / "victim", "keep");
  ASSERT_EQ(symlink((dir / "victim").c_str(), (dir / "link.000").c_str()), 0);
  EXPECT_NE(DosCreate(file, "link.000", CreateMode::kPrivate), 0);
  EXPECT_EQ(ReadFile(dir / "victim"), "keep");
  std::filesystem::create_directories(dir / "adir");
  EXPECT_NE(DosCreate(file, "adir"), 0);
  EXPECT_EQ(DosCreate(file, "nodir\\x.txt"), 3);  // path not found
}

TEST_F(HostTest, AppendAndRename) {
  TextFile file;
  EXPECT_NE(DosAppend(file, "log.txt"), 0);
  WriteFile(dir / "log.txt", "a\r\n");
  ASSERT_EQ(DosAppend(file, "log.txt"), 0);
  DosWriteLine(file, "b");
  ASSERT_EQ(DosClose(file), 0);
  EXPECT_EQ(ReadFile(dir / "log.txt"), "a\r\nb\r\n");
  ASSERT_EQ(DosRename("LOG.TXT", "log.bak"), 0);
  EXPECT_EQ(ReadFile(dir / "log.bak"), "a\r\nb\r\n");
  WriteFile(dir / "other", "");
  EXPECT_EQ(DosRename("other", "log.bak"), 5);  // no rename over a file
  EXPECT_EQ(DosRename("gone", "x"), 2);
}

TEST(HostClock, JapanTime) {
  struct {
    int64_t unix_seconds;
    DosDateTime jst;
  } cases[] = {
      {0, {1970, 1, 1, 4, 9, 0, 0}},
      {946652400, {2000, 1, 1, 6, 0, 0, 0}},   // 1999-12-31 15:00 UTC
      {951782400, {2000, 2, 29, 2, 9, 0, 0}},  // leap day, Tuesday
      {1056466799, {2003, 6, 24, 2, 23, 59, 59}},
      {-1, {1970, 1, 1, 4, 8, 59, 59}},
  };
  for (const auto& c : cases) {
    DosDateTime t = DosTimeOf(c.unix_seconds);
    EXPECT_EQ(
        std::vector<int>(
            {t.year, t.month, t.day, t.weekday, t.hour, t.minute, t.second}),
        std::vector<int>({c.jst.year, c.jst.month, c.jst.day, c.jst.weekday,
                          c.jst.hour, c.jst.minute, c.jst.second}))
        << c.unix_seconds;
  }
}

// The day count goes back to the date DosTimeOf gives, for every day from
// 1600 to 2400, with the weekday DosTimeOf gives.
TEST(HostClock, DaysFromCivilIsTheReverseOfTheDate) {
  for (int64_t days = -135140; days <= 157054; ++days) {
    DosDateTime t = DosTimeOf(days * 86400);
    ASSERT_EQ(DosDaysFromCivil(t.year, t.month, t.day), days) << days;
  }
  EXPECT_EQ(DosDaysFromCivil(1999, 13, 1), DosDaysFromCivil(2000, 1, 1));
  EXPECT_EQ(DosDaysFromCivil(2000, 0, 1), DosDaysFromCivil(1999, 12, 1));
  EXPECT_EQ(DosDaysFromCivil(2000, 3, 0), DosDaysFromCivil(2000, 2, 29));
}

void ReportNumber(int number) {
  DosPrintLine("reported " + std::to_string(number));
}

// Writes past a file-size limit of 1 KiB.
void WritePastTheLimit() {
  DosSetRunErrorReporter(ReportNumber);
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit;
  limit.rlim_cur = limit.rlim_max = 1024;
  setrlimit(RLIMIT_FSIZE, &limit);
  TextFile file;
  if (DosCreate(file, "big.txt") != 0) DosExit(9);
  for (int i = 0; i < 10000; ++i) DosWriteLine(file, "0123456789");
  (void)DosClose(file);
  DosExit(0);
}

TEST_F(HostTest, FailedWriteIsRunErrorWrite) {
  EXPECT_EXIT(WritePastTheLimit(), ::testing::ExitedWithCode(kRunErrorWrite),
              "");
}

TEST_F(HostTest, ChildPrograms) {
  WriteFile(dir / "child.sh", "#!/bin/sh\necho \"$@\" > out.txt\n");
  chmod((dir / "child.sh").c_str(), 0755);
  EXPECT_EQ(DosExec("./child.sh", {"a b", "c"}), 0);
  EXPECT_EQ(ReadFile(dir / "out.txt"), "a b c\n");
  EXPECT_EQ(DosExec("./missing-program", {}), 2);
  WriteFile(dir / "plain.txt", "x");
  EXPECT_EQ(DosExec("./plain.txt", {}), 5);  // not executable
}

}  // namespace
