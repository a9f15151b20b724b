// The mailbox lock on scratch mailboxes: what is not a mailbox is refused
// without waiting, lock files are judged by their own lock and not by the
// process id they name, and an append cut short is cut off by whoever
// takes the lock next.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "host/handles.h"
#include "host/host.h"
#include "tests/support.h"

namespace {

double Now() {
  return std::chrono::duration<double>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void Age(const std::string& path, int seconds) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = time(nullptr) - seconds;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Another process that holds the lock file's own lock, as a live holder
// does, wherever it runs; it lets go when the object goes.
struct LiveHolder {
  pid_t pid = -1;
  int release = -1;
  explicit LiveHolder(const std::string& lock_path) {
    int ready[2], go[2];
    if (pipe(ready) != 0 || pipe(go) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(ready[0]);
      close(go[1]);
      int fd = open(lock_path.c_str(), O_RDWR);
      struct flock region;
      std::memset(&region, 0, sizeof region);
      region.l_type = F_WRLCK;
      char ok = fd >= 0 && fcntl(fd, F_OFD_SETLK, &region) == 0 ? 'y' : 'n';
      if (write(ready[1], &ok, 1) != 1) _exit(1);
      char byte;
      while (read(go[0], &byte, 1) > 0) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(go[0]);
    release = go[1];
    char ok = 'n';
    EXPECT_EQ(read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, 'y') << "the holder could not lock " << lock_path;
    close(ready[0]);
  }
  ~LiveHolder() {
    if (release >= 0) close(release);
    int status;
    if (pid > 0) waitpid(pid, &status, 0);
  }
};

std::string Own(std::string_view rest) {
  return std::to_string(getpid()) + "\n" + std::string(rest);
}

TEST(MailboxLock, RefusesWhatIsNotAMailboxWithoutWaiting) {
  struct Kind {
    const char* what;
    std::function<int(const std::string& box, const std::string& elsewhere)>
        make;
    const char* why;
  };
  const Kind errors[] = {
      {"a FIFO", [](auto& box, auto&) { return mkfifo(box.c_str(), 0600); },
       "the mailbox is a FIFO, not a plain file"},
      {"a device",
       [](auto& box, auto&) {
         return mknod(box.c_str(), S_IFCHR | 0600, makedev(1, 3));
       },
       "the mailbox is a device, not a plain file"},
      {"a directory", [](auto& box, auto&) { return mkdir(box.c_str(), 0700); },
       "the mailbox is a directory, not a plain file"},
      {"a link to a file",
       [](auto& box, auto& elsewhere) {
         return symlink(elsewhere.c_str(), box.c_str());
       },
       "the mailbox is a symbolic link, which is not followed"},
      {"a dangling link",
       [](auto& box, auto&) {
         return symlink("/nonexistent/box", box.c_str());
       },
       "the mailbox is a symbolic link, which is not followed"},
      {"a second name",
       [](auto& box, auto& elsewhere) {
         return link(elsewhere.c_str(), box.c_str());
       },
       "the mailbox has more than one name"},
  };
  for (MailboxAccess access : {MailboxAccess::kRead, MailboxAccess::kAppend}) {
    for (const Kind& kind : errors) {
      ScratchDir dir;
      const std::string box = dir / "kelpa.txt", elsewhere = dir / "other";
      WriteFile(elsewhere, "not a mailbox\n");
      if (kind.make(box, elsewhere) != 0) {
        ASSERT_EQ(errno, EPERM) << kind.what;
        continue;  // devices need privileges
      }
      MailboxLock lock;
      const double started = Now();
      EXPECT_EQ(LockMailbox(lock, box, access, 5), kind.why) << kind.what;
      EXPECT_LT(Now() - started, 2) << kind.what;
      EXPECT_EQ(host_detail::StateOf(lock).fd, -1) << kind.what;
      EXPECT_FALSE(PathExists(box + ".lock")) << kind.what;
      EXPECT_EQ(ReadFile(elsewhere), "not a mailbox\n") << kind.what;
    }
  }
}

TEST(MailboxLock, LockFilesAreJudgedByTheirOwnLock) {
  struct Case {
    const char* what;
    std::string text;  // of the lock file found
    int age;           // its age in seconds
    bool live;         // another process holds its lock
    const char* held;  // what LockMailbox says, or "" when it takes the lock
  };
  const Case cases[] = {
      // Ours, its holder dead: whatever pid it names, taken at once.
      {"ours, holder dead", "999999\nmorvane\n", 0, false, ""},
      {"ours, holder dead, a pid that exists", "1\nmorvane\n", 0, false, ""},
      // Ours, its holder alive (in another namespace, say: its pid is
      // nothing here): never broken, however old.
      {"ours, holder alive", "999999\nmorvane\n", 0, true, " (process 999999)"},
      {"ours, holder alive, old", "999999\nmorvane\n", 600, true,
       " (process 999999)"},
      // Not ours: judged by age.
      {"empty, fresh", "", 0, false, ""},
      {"empty, stale", "", 600, false, nullptr},
      {"another program's, fresh", "4242\n", 0, false, " (process 4242)"},
      {"another program's, stale", "4242\n", 600, false, nullptr},
      {"written half", "4242", 0, false, " (process 4242)"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string box = dir / "kelpa.txt", lock_path = box + ".lock";
    WriteFile(box, "");
    WriteFile(lock_path, c.text);
    Age(lock_path, c.age);
    std::unique_ptr<LiveHolder> holder;
    if (c.live) holder = std::make_unique<LiveHolder>(lock_path);
    MailboxLock lock;
    const double started = Now();
    std::string why = LockMailbox(lock, box, MailboxAccess::kRead, 1);
    const double took = Now() - started;
    if (c.held == nullptr) {  // stale: removed and taken
      EXPECT_EQ(why, "") << c.what;
      EXPECT_LT(took, 0.5) << c.what;
    } else if (std::string(c.held).empty() &&
               c.text.find("morvane") != std::string::npos) {
      EXPECT_EQ(why, "") << c.what;
      EXPECT_LT(took, 0.5) << c.what;
      EXPECT_EQ(ReadFile(lock_path), Own("morvane\n")) << c.what;
    } else {
      EXPECT_EQ(why, "the lock file " + lock_path +
                         " is held by another program" + c.held)
          << c.what;
      EXPECT_GE(took, 1) << c.what;
      EXPECT_EQ(ReadFile(lock_path), c.text) << c.what;
    }
    UnlockMailbox(lock);
    EXPECT_EQ(PathExists(lock_path), !why.empty()) << c.what;
  }
}

TEST(MailboxLock, OurLockFileSaysWhoHoldsItAndWhatToUndo) {
  ScratchDir dir;
  const std::string box = dir / "kelpa.txt", lock_path = box + ".lock";
  const std::string mail = "From a@b.c Sun Jun  5 09:03:07 1994\n\nbody\n\n";
  const std::string more = "From x@y.z Sun Jun  5 09:03:08 1994\n\n";
  WriteFile(box, mail);
  MailboxLock lock;
  ASSERT_EQ(LockMailbox(lock, box, MailboxAccess::kRead, 1), "");
  EXPECT_EQ(ReadFile(lock_path), Own("morvane\n"));
  UnlockMailbox(lock);
  EXPECT_FALSE(PathExists(lock_path));

  ASSERT_EQ(LockMailbox(lock, box, MailboxAccess::kAppend, 1), "");
  EXPECT_EQ(LockedLength(lock), mail.size());
  char last[2];
  ASSERT_EQ(ReadLockedMailbox(lock, mail.size() - 2, last, 5), 2u);
  EXPECT_EQ(std::string(last, 2), "\n\n");
  EXPECT_EQ(ReadFile(lock_path),
            Own("morvane append " + std::to_string(mail.size()) + "\n"));
  {
    // Held: another program waits for it.
    MailboxLock other;
    pid_t pid = fork();
    if (pid == 0)
      _exit(LockMailbox(other, box, MailboxAccess::kRead, 1)
                        .find(" is held by another program (process " +
                              std::to_string(getppid()) + ")") !=
                    std::string::npos
                ? 0
                : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ASSERT_EQ(WriteLockedMailbox(lock, more.substr(0, 10)), "");
  UnlockMailbox(lock);  // not kept: cut off again
  EXPECT_EQ(ReadFile(box), mail);
  EXPECT_FALSE(PathExists(lock_path));

  ASSERT_EQ(LockMailbox(lock, box, MailboxAccess::kAppend, 1), "");
  ASSERT_EQ(WriteLockedMailbox(lock, more), "");
  ASSERT_EQ(KeepAppend(lock), "");
  UnlockMailbox(lock);
  EXPECT_EQ(ReadFile(box), mail + more);
  EXPECT_FALSE(PathExists(lock_path));
}

TEST(MailboxLock, AnAppendCutShortIsCutOffByTheNextHolder) {
  const std::string whole = "From a@b.c Sun Jun  5 09:03:07 1994\n\nbody\n\n";
  const std::string partial = "From d@e.f Sun Jun  5 09:04:00 1994\n\nhal";
  struct Case {
    const char* what;
    MailboxAccess access;
    std::string mailbox;     // as the dead holder left it
    std::string left;        // as the next holder finds it
    std::string lock_after;  // its lock file while it holds it
  };
  const std::string recorded = std::to_string(whole.size());
  const Case cases[] = {
      {"read", MailboxAccess::kRead, whole + partial, whole, Own("morvane\n")},
      {"append", MailboxAccess::kAppend, whole + partial, whole,
       Own("morvane append " + recorded + "\n")},
      {"read, nothing written yet", MailboxAccess::kRead, whole, whole,
       Own("morvane\n")},
      {"read, shorter than recorded", MailboxAccess::kRead, "From", "From",
       Own("morvane\n")},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string box = dir / "kelpa.txt", lock_path = box + ".lock";
    WriteFile(box, c.mailbox);
    WriteFile(lock_path, "999999\nmorvane append " + recorded + "\n");
    MailboxLock lock;
    ASSERT_EQ(LockMailbox(lock, box, c.access, 1), "") << c.what;
    EXPECT_EQ(ReadFile(box), c.left) << c.what;
    EXPECT_EQ(LockedLength(lock), c.left.size()) << c.what;
    EXPECT_EQ(ReadFile(lock_path), c.lock_after) << c.what;
    UnlockMailbox(lock);
    EXPECT_FALSE(PathExists(lock_path)) << c.what;
  }
}

TEST(MailboxLock, ARecordNotActedOnStaysForTheNextHolder) {
  ScratchDir dir;
  const std::string box = dir / "kelpa.txt", lock_path = box + ".lock";
  const std::string text = "999999\nmorvane append 5\n";
  WriteFile(box, "whole and then part");
  WriteFile(lock_path, text);
  {
    // Another program holds the mailbox's own lock: the cut must wait.
    int fd = open(box.c_str(), O_RDWR);
    struct flock region;
    std::memset(&region, 0, sizeof region);
    region.l_type = F_WRLCK;
    ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &region), 0);
    MailboxLock lock;
    EXPECT_EQ(LockMailbox(lock, box, MailboxAccess::kRead, 1),
              "the mailbox is locked by another program");
    close(fd);
  }
  EXPECT_EQ(ReadFile(box), "whole and then part");
  EXPECT_EQ(ReadFile(lock_path), Own("morvane append 5\n"));
  MailboxLock lock;
  ASSERT_EQ(LockMailbox(lock, box, MailboxAccess::kRead, 1), "");
  EXPECT_EQ(ReadFile(box), "whole");
  UnlockMailbox(lock);

  // A missing mailbox has nothing to cut: the record goes with the lock.
  WriteFile(lock_path, text);
  ASSERT_EQ(unlink(box.c_str()), 0);
  EXPECT_EQ(LockMailbox(lock, box, MailboxAccess::kRead, 1), "missing");
  EXPECT_FALSE(PathExists(lock_path));
}

// A program that ends while it holds a lock with an append under way, in
// the middle of its work with children: the append is cut back and the lock
// file goes, whatever ran or ended before.
TEST(MailboxLock, AnEndingSignalUndoesTheAppendWhileChildrenComeAndGo) {
  const std::string mail = "From a@b.c Sun Jun  5 09:03:07 1994\n\nbody\n\n";
  // The steps of the program that ends; false when one failed.
  auto start = [](DosChild& child) {
    return DosStartChild(child, "/bin/sleep", {"30"},
                         DosChildOutput::kToErrorStream, 60);
  };
  auto lock_and_write = [](MailboxLock& lock, const std::string& box) {
    return LockMailbox(lock, box, MailboxAccess::kAppend, 1).empty() &&
           WriteLockedMailbox(lock,
                              "From d@e.f Sun Jun  5 09:04:00 1994\n\nhal")
               .empty();
  };
  struct Case {
    const char* what;
    std::function<bool(const std::string&, MailboxLock&, DosChild&)> steps;
  };
  const Case cases[] = {
      {"the lock taken, then a child started",
       [&](const std::string& box, MailboxLock& lock, DosChild& child) {
         return lock_and_write(lock, box) && start(child);
       }},
      {"a child started, then the lock taken, then the child ended",
       [&](const std::string& box, MailboxLock& lock, DosChild& child) {
         if (!start(child) || !lock_and_write(lock, box)) return false;
         DosStopChild(child);
         return true;
       }},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string box = dir / "kelpa.txt", lock_path = box + ".lock";
    WriteFile(box, mail);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      MailboxLock lock;
      DosChild child;
      if (!c.steps(box, lock, child)) _exit(1);
      kill(getpid(), SIGTERM);
      _exit(2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
        << c.what << ": status " << status;
    EXPECT_EQ(ReadFile(box), mail) << c.what;
    EXPECT_FALSE(PathExists(lock_path)) << c.what;
  }
}

// DosExit, the program's one way out, cuts back the append a held lock has
// under way and removes the lock file.
TEST(MailboxLock, DosExitUndoesTheAppendUnderWay) {
  const std::string mail = "From a@b.c Sun Jun  5 09:03:07 1994\n\nbody\n\n";
  ScratchDir dir;
  const std::string box = dir / "kelpa.txt", lock_path = box + ".lock";
  WriteFile(box, mail);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    MailboxLock lock;
    if (!LockMailbox(lock, box, MailboxAccess::kAppend, 1).empty() ||
        !WriteLockedMailbox(lock, "From d@e.f Sun Jun  5 09:04:00 1994\n\nhal")
             .empty())
      _exit(1);
    DosExit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
  EXPECT_EQ(ReadFile(box), mail);
  EXPECT_FALSE(PathExists(lock_path));
}

// A mailbox that cannot be read is no mailbox at its end: the program ends
// with the run-time error of a failed read.
TEST(MailboxLock, AFailedReadOfTheMailboxEndsTheProgram) {
  ScratchDir dir;
  const std::string box = dir / "kelpa.txt";
  WriteFile(box, "From a@b.c Sun Jun  5 09:03:07 1994\n\nbody\n");
  MailboxLock lock;
  ASSERT_EQ(LockMailbox(lock, box, MailboxAccess::kAppend, 1), "");
  auto read_through_a_pipe = [&] {
    int ends[2];
    if (pipe(ends) != 0) _exit(1);
    host_detail::StateOf(lock).fd = ends[0];  // pread fails: ESPIPE
    char bytes[16];
    (void)ReadLockedMailbox(lock, 0, bytes, sizeof bytes);
    _exit(0);
  };
  EXPECT_EXIT(read_through_a_pipe(), ::testing::ExitedWithCode(kRunErrorRead),
              "");
  UnlockMailbox(lock);
}

}  // namespace
