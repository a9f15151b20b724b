// Files that must be whole or stay ours: text files written on this host,
// reading back through the descriptor, temporaries placed in one step, and
// the lock that runs at the same time share.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "host/host.h"
#include "tests/support.h"

namespace {

struct WholeFiles : ::testing::Test {
  ScratchDir dir;
  void SetUp() override { setenv("MORVANE_ROOT", dir.path.c_str(), 1); }
  void TearDown() override { unsetenv("MORVANE_ROOT"); }

  std::vector<std::string> Lines(const std::string& bytes) {
    WriteFile(dir / "t.txt", bytes);
    TextFile file;
    EXPECT_EQ(DosOpenRead(file, "\\t.txt"), 0);
    std::vector<std::string> lines;
    std::string line;
    while (DosReadLine(file, line)) lines.push_back(line);
    EXPECT_EQ(DosClose(file), 0);
    return lines;
  }
};

TEST_F(WholeFiles, LineEndsByWhatTheFileHolds) {
  using Lines_ = std::vector<std::string>;
  const struct {
    std::string bytes;
    Lines_ lines;
  } cases[] = {
      // Written on this host: LF ends the line.
      {"define Hostname a\ndefine Domainname b\n",
       {"define Hostname a", "define Domainname b"}},
      {"one\ntwo", {"one", "two"}},
      // Any CR in the first block: the DOS rules, a lone LF stays a byte.
      {"one\r\ntwo\nstill two\r\n", {"one", "two\nstill two"}},
      {"a\rb\n", {"a", "b\n"}},
      {"no line end", {"no line end"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Lines(c.bytes), c.lines) << c.bytes;
}

TEST_F(WholeFiles, PrivateFileIsReadBackThroughItsDescriptor) {
  TextFile work;
  ASSERT_EQ(DosCreate(work, "\\w.000", CreateMode::kPrivate), 0);
  DosWriteLine(work, "To: me@here");
  // The name is swapped for another file before the read-back.
  WriteFile(dir / "planted", "To: evil@there\r\n");
  std::filesystem::remove(dir / "w.000");
  std::filesystem::create_symlink(dir / "planted", dir / "w.000");
  ASSERT_EQ(DosRewind(work), 0);
  std::string line;
  ASSERT_TRUE(DosReadLine(work, line));
  EXPECT_EQ(line, "To: me@here");
  EXPECT_FALSE(DosReadLine(work, line));
  EXPECT_EQ(DosClose(work), 0);
  // Made again, a private file through a link is refused.
  EXPECT_EQ(DosCreate(work, "\\w.000", CreateMode::kPrivate), 5);
  EXPECT_EQ(ReadFile(dir / "planted"), "To: evil@there\r\n");

  // Another run's file of the name is left to it: this run makes its own.
  std::filesystem::remove(dir / "w.000");
  TextFile first, second;
  ASSERT_EQ(DosCreate(first, "\\w.000", CreateMode::kPrivate), 0);
  DosWriteLine(first, "first");
  ASSERT_EQ(DosCreate(second, "\\w.000", CreateMode::kPrivate), 0);
  DosWriteLine(second, "second");
  ASSERT_EQ(DosRewind(first), 0);
  ASSERT_TRUE(DosReadLine(first, line));
  EXPECT_EQ(line, "first");
  EXPECT_EQ(DosClose(first), 0);
  EXPECT_EQ(DosClose(second), 0);
  EXPECT_EQ(ReadFile(dir / "w.000"), "second\r\n");
}

TEST_F(WholeFiles, TemporaryIsPlacedInOneStepOrRemovedAtTheEnd) {
  std::filesystem::create_directories(dir / "q");
  TextFile file;
  std::string name;
  ASSERT_EQ(DosCreateTemporary(file, "\\q\\", name), 0);
  DosWriteLine(file, "pair");
  ASSERT_EQ(DosClose(file), 0);
  struct stat st {};
  ASSERT_EQ(stat(DosHostPath(name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(DosPlace(name, "\\q\\1.txt"), 0);
  EXPECT_EQ(ReadFile(dir / "q/1.txt"), "pair\r\n");
  EXPECT_FALSE(PathExists(DosHostPath(name)));

  // Never over a file that is there.
  ASSERT_EQ(DosCreateTemporary(file, "\\q\\", name), 0);
  DosWriteLine(file, "other");
  ASSERT_EQ(DosClose(file), 0);
  EXPECT_EQ(DosPlace(name, "\\q\\1.txt"), 5);
  EXPECT_EQ(ReadFile(dir / "q/1.txt"), "pair\r\n");
  ASSERT_EQ(DosReplace(name, "\\q\\1.txt"), 0);
  EXPECT_EQ(ReadFile(dir / "q/1.txt"), "other\r\n");

  // A program that ends before placing its temporary leaves nothing.
  EXPECT_EXIT(
      {
        TextFile left;
        std::string left_name;
        if (DosCreateTemporary(left, "\\q\\", left_name) != 0) _exit(9);
        DosWriteLine(left, "half");
        DosExit(3);
      },
      ::testing::ExitedWithCode(3), "");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "q"),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(WholeFiles, LockMakesOtherRunsWait) {
  std::filesystem::create_directories(dir / "q");
  ASSERT_EQ(DosLock("\\q\\"), 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    // The child lets go of what it inherited: its own lock waits for the
    // parent's.
    DosUnlock();
    char byte = DosLock("\\q\\") == 0 ? 'L' : 'E';
    (void)!write(ready[1], &byte, 1);
    _exit(0);
  }
  close(ready[1]);
  usleep(200 * 1000);
  char byte = 0;
  fcntl(ready[0], F_SETFL, O_NONBLOCK);
  EXPECT_EQ(read(ready[0], &byte, 1), -1);  // still waiting
  DosUnlock();
  fcntl(ready[0], F_SETFL, 0);
  EXPECT_EQ(read(ready[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'L');
  int status;
  waitpid(child, &status, 0);
}

}  // namespace

namespace {

size_t EntriesOf(const std::filesystem::path& path) {
  return static_cast<size_t>(
      std::distance(std::filesystem::directory_iterator(path),
                    std::filesystem::directory_iterator()));
}

// A scratch file stays in memory while it fits its block; a longer one goes
// to a temporary of mode 0600, and discarding it leaves nothing either way.
TEST_F(WholeFiles, ScratchStaysInMemoryUntilItOutgrowsItsBlock) {
  std::filesystem::create_directories(dir / "q");
  TextFile scratch;
  DosCreateScratch(scratch, "\\q\\", "message");
  DosWriteLine(scratch, "To: a@b");
  DosWriteLine(scratch, "");
  EXPECT_EQ(EntriesOf(dir / "q"), 0u);
  for (int pass = 0; pass < 2; ++pass) {  // read again as often as needed
    ASSERT_EQ(DosRewind(scratch), 0);
    std::string line;
    ASSERT_TRUE(DosReadLine(scratch, line));
    EXPECT_EQ(line, "To: a@b");
    ASSERT_TRUE(DosReadLine(scratch, line));
    EXPECT_EQ(line, "");
    EXPECT_FALSE(DosReadLine(scratch, line));
  }
  DosDiscard(scratch);

  DosCreateScratch(scratch, "\\q\\", "message");
  const std::string line(1000, 'x');
  for (int i = 0; i < 100; ++i) DosWriteLine(scratch, line);
  ASSERT_EQ(EntriesOf(dir / "q"), 1u);
  const auto spilled = std::filesystem::directory_iterator(dir / "q")->path();
  struct stat st {};
  ASSERT_EQ(stat(spilled.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(DosRewind(scratch), 0);
  std::string read;
  int lines = 0;
  while (DosReadLine(scratch, read, kWholeLine)) lines += read == line;
  EXPECT_EQ(lines, 100);
  DosDiscard(scratch);
  EXPECT_EQ(EntriesOf(dir / "q"), 0u);
}

// Under the queue lock a name is found in the listing taken when the lock
// was: in any case, also one this run or another run added before.
TEST_F(WholeFiles, LockedQueueNamesAreFoundInAnyCase) {
  std::filesystem::create_directories(dir / "q");
  WriteFile(dir / "q/43.WRK", "");
  WriteFile(dir / "q/44.txt", "");
  ASSERT_EQ(DosLock("\\q\\"), 0);
  EXPECT_TRUE(DosIsFile("\\q\\43.wrk"));
  EXPECT_TRUE(DosIsFile("\\q\\44.TXT"));
  EXPECT_FALSE(DosIsFile("\\q\\45.txt"));
  TextFile file;
  std::string name;
  ASSERT_EQ(DosCreateTemporary(file, "\\q\\", name), 0);
  ASSERT_EQ(DosClose(file), 0);
  ASSERT_EQ(DosPlace(name, "\\q\\Made.TXT"), 0);
  EXPECT_TRUE(DosIsFile("\\q\\made.txt"));
  // Never beside a name that is there in another case.
  ASSERT_EQ(DosCreateTemporary(file, "\\q\\", name), 0);
  ASSERT_EQ(DosClose(file), 0);
  EXPECT_EQ(DosPlace(name, "\\q\\43.wrk"), kDosAccessDenied);
  EXPECT_FALSE(PathExists(dir / "q/43.wrk"));
  DosUnlock();
  WriteFile(dir / "q/46.WRK", "");  // another run, between two locks
  ASSERT_EQ(DosLock("\\q\\"), 0);
  EXPECT_TRUE(DosIsFile("\\q\\46.wrk"));
  EXPECT_TRUE(DosIsFile("\\q\\MADE.txt"));
  DosUnlock();
}

}  // namespace
