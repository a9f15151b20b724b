// Dot-lock files and fcntl locks on local mailboxes.

#include "common/mailbox_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "host/host.h"

namespace {

// The dot-lock files this program holds; an end of the program by any of
// its exits removes them.
std::vector<std::string> held_locks;

// Registered through std::atexit, so it runs on exit() and on return from main. A process killed
// by a signal skips it, and its lock file then stays until it counts as stale.
void RemoveHeldLocks() {
  for (const std::string& path : held_locks) unlink(path.c_str());
  held_locks.clear();
}

std::string Why(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

// Makes the dot-lock file; empty or why not.
std::string TakeDotLock(const std::string& lock_path, double deadline) {
  int tries = 0;
  for (;;) {
    // O_CREAT with O_EXCL tests and creates in one step, so of two programs trying at once only
    // one gets a descriptor.
    int fd = open(lock_path.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      std::string pid = std::to_string(getpid()) + "\n";
      if (write(fd, pid.data(), pid.size()) < 0) {
        // An empty lock file locks all the same.
      }
      close(fd);
      if (held_locks.empty()) {
        // The list can empty and fill again, so the flag keeps the handler from being registered
        // twice.
        static bool registered = false;
        if (!registered) std::atexit(RemoveHeldLocks);
        registered = true;
      }
      held_locks.push_back(lock_path);
      return "";
    }
    // Only EEXIST means that another holder may let go; waiting would not cure other errors.
    if (errno != EEXIST) return Why("cannot make the lock file", errno);
    struct stat st;
    // A file stamped 1000 is still respected at 1300 and is stale from 1301.
    if (lstat(lock_path.c_str(), &st) == 0 &&
        st.st_mtime + kStaleLockSeconds < time(nullptr)) {
      unlink(lock_path.c_str());  // left by a program that died
      continue;
    }
    if (DosSteadySeconds() > deadline)
      return "the lock file " + lock_path + " is held by another program";
    DosPauseBeforeRetry(tries);
  }
}

// Forgetting the path matters as much as the unlink: otherwise the exit handler could delete a
// lock file another program has since made under that name.
void DropDotLock(const std::string& lock_path) {
  unlink(lock_path.c_str());
  auto it = std::find(held_locks.begin(), held_locks.end(), lock_path);
  if (it != held_locks.end()) held_locks.erase(it);
}

// Tries once without blocking; the waiting is left to the caller. The zeroed start and length
// cover the whole file, including bytes appended later.
[[nodiscard]] bool SetLock(int fd, short type) {
  struct flock region;
  std::memset(&region, 0, sizeof region);
  region.l_type = type;
  region.l_whence = SEEK_SET;
#ifdef F_OFD_SETLK
  return fcntl(fd, F_OFD_SETLK, &region) == 0;
#else
  return fcntl(fd, F_SETLK, &region) == 0;
#endif
}

// Opens and fcntl-locks the mailbox; -1 with why filled in when it cannot.
int OpenLocked(const std::string& path, MailboxAccess access, double deadline,
               std::string& why) {
  const bool append = access == MailboxAccess::kAppend;
  int tries = 0;
  for (;;) {
    int flags = append ? O_WRONLY | O_APPEND | O_CREAT : O_RDONLY;
    int fd = open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      why = !append && errno == ENOENT ? "missing"
                                       : Why("cannot open the mailbox", errno);
      return -1;
    }
    struct stat held;
    // Asks the descriptor, not the path, so the file checked is the one that gets locked.
    if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) || held.st_nlink != 1) {
      close(fd);
      why = "the mailbox is not a plain file with one name";
      return -1;
    }
    while (!SetLock(fd, append ? F_WRLCK : F_RDLCK)) {
      if (errno != EAGAIN && errno != EACCES && errno != EINTR) {
        // The text is built before close, which may change errno.
        why = Why("cannot lock the mailbox", errno);
        close(fd);
        return -1;
      }
      if (DosSteadySeconds() > deadline) {
        why = "the mailbox is locked by another program";
        close(fd);
        return -1;
      }
      DosPauseBeforeRetry(tries);
    }
    // A program that renamed the mailbox away before the lock was ours
    // leaves another file under the name: lock that one.
    struct stat named;
    // Device and inode together identify the file. If the name is gone, the next round creates the
    // mailbox for append or reports "missing" for read.
    if (lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino)
      return fd;
    close(fd);
    if (DosSteadySeconds() > deadline) {
      why = "the mailbox keeps changing under its name";
      return -1;
    }
  }
}

}  // namespace

std::string LockMailbox(MailboxLock& lock, const std::string& host_path,
                        MailboxAccess access, int wait_seconds) {
  UnlockMailbox(lock);
  // One deadline serves both locks, so time spent on the dot-lock shortens the wait for the
  // mailbox.
  const double deadline = DosSteadySeconds() + wait_seconds;
  const std::string lock_path = host_path + ".lock";
  std::string why = TakeDotLock(lock_path, deadline);
  if (!why.empty()) return why;
  int fd = OpenLocked(host_path, access, deadline, why);
  if (fd < 0) {
    DropDotLock(lock_path);
    return why;
  }
  lock.lock_path = lock_path;
  lock.fd = fd;
  return "";
}

void UnlockMailbox(MailboxLock& lock) {
  // Releases in reverse order of taking, and resets each field so that a second call does nothing.
  if (lock.fd >= 0) {
    (void)SetLock(lock.fd, F_UNLCK);
    close(lock.fd);
    lock.fd = -1;
  }
  if (!lock.lock_path.empty()) {
    DropDotLock(lock.lock_path);
    lock.lock_path.clear();
  }
}
