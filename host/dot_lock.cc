// The dot-lock of a mailbox: the lock file beside it, made whole or taken
// over from a holder that died, and what the end of the program undoes
// while it is held, reached from the handler of the ending signals
// (end_signals.cc) without the C++ library.

#include "host/dot_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "host/end_signals.h"
#include "host/host.h"
#include "host/posix.h"

namespace {

// The second line of a lock file of ours, and the word before the length
// an append started at.
constexpr std::string_view kMark = "morvane";
constexpr std::string_view kAppendWord = " append ";

// What an end of the program undoes while a lock is held, kept where a
// signal handler reaches it without the C++ library.
char held_lock_path[PATH_MAX];
volatile sig_atomic_t held_lock_armed = 0;  // the lock file there is ours
// The lock file records an append of a holder that died, not yet cut off:
// it stays, so that the next program to take the lock cuts it.
volatile sig_atomic_t held_record_pending = 0;
volatile sig_atomic_t held_mailbox_fd = -1;  // an append under way
off_t held_length = 0;                       // the length it started at

// Cuts the append under way back and removes the lock file; a lock file
// whose record was not acted on stays. Async-signal-safe.
void EndHeldLock() {
  bool remove = held_record_pending == 0;
  if (held_mailbox_fd >= 0) {
    remove = ftruncate(held_mailbox_fd, held_length) == 0;
    if (remove) (void)fsync(held_mailbox_fd);
    held_mailbox_fd = -1;
  }
  if (held_lock_armed != 0 && remove) unlink(held_lock_path);
  held_lock_armed = 0;
}

}  // namespace

namespace host_detail {

bool LockPathFits(const std::string& lock_path) {
  return lock_path.size() < sizeof held_lock_path;
}

void UndoAtExit() { EndHeldLock(); }

void Arm(const std::string& lock_path, bool record_pending) {
  std::memcpy(held_lock_path, lock_path.c_str(), lock_path.size() + 1);
  held_lock_armed = 1;
  held_record_pending = record_pending ? 1 : 0;
}

void NoteRecordDone() { held_record_pending = 0; }

bool RecordPending() { return held_record_pending != 0; }

void NoteAppend(int fd, off_t length) {
  held_length = length;
  held_mailbox_fd = fd;
}

void NoteAppendEnded() { held_mailbox_fd = -1; }

void Disarm() {
  held_lock_armed = 0;
  held_record_pending = 0;
}

std::string Why(const char* what, int error) {
  return std::string(what) + ": " + ErrorText(error);
}

bool SetLock(int fd, short type) {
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

bool IsBusy(int error) {
  return error == EAGAIN || error == EACCES || error == EINTR;
}

bool SameFile(const std::string& path, const struct stat& file) {
  struct stat named;
  return lstat(path.c_str(), &named) == 0 && named.st_dev == file.st_dev &&
         named.st_ino == file.st_ino;
}

std::string LockText(int64_t append_from) {
  std::string text = std::to_string(getpid()) + "\n" + std::string(kMark);
  if (append_from >= 0)
    text += std::string(kAppendWord) + std::to_string(append_from);
  return text + "\n";
}

bool WriteLockText(int fd, const std::string& text) {
  return pwrite(fd, text.data(), text.size(), 0) ==
             static_cast<ssize_t>(text.size()) &&
         ftruncate(fd, static_cast<off_t>(text.size())) == 0;
}

}  // namespace host_detail

namespace {

using host_detail::IsBusy;
using host_detail::SameFile;
using host_detail::SetLock;
using host_detail::Why;
using host_detail::WriteLockText;

// What a lock file found says.
struct FoundText {
  bool ours = false;         // written by this lock
  std::string holder;        // the holder's process id, digits only
  int64_t append_from = -1;  // an append under way started at this length
};

bool AllDigits(std::string_view text) {
  if (text.empty() || text.size() > 18) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

FoundText ReadLockText(int fd) {
  FoundText found;
  char bytes[128];
  ssize_t got = pread(fd, bytes, sizeof bytes, 0);
  std::string_view text(bytes, got > 0 ? static_cast<size_t>(got) : 0);
  size_t end = text.find('\n');
  if (AllDigits(text.substr(0, end))) found.holder = text.substr(0, end);
  if (end == std::string_view::npos) return found;
  text.remove_prefix(end + 1);
  end = text.find('\n');
  if (end == std::string_view::npos) return found;
  std::string_view mark = text.substr(0, end);
  if (mark == kMark) {
    found.ours = true;
  } else if (mark.substr(0, kMark.size() + kAppendWord.size()) ==
                 std::string(kMark) + std::string(kAppendWord) &&
             AllDigits(mark.substr(kMark.size() + kAppendWord.size()))) {
    found.ours = true;
    found.append_from = std::atoll(
        std::string(mark.substr(kMark.size() + kAppendWord.size())).c_str());
  }
  return found;
}

// ---- The dot-lock ---------------------------------------------------------

// Makes the lock file with its text, fcntl-locked. Where the host can, the
// file is made without a name, locked and written, and then linked to its
// name, so no one ever sees it empty; elsewhere it is created empty and
// written at once. The descriptor, or -1 with errno (EEXIST: a lock file is
// there).
int MakeLockFile(const std::string& lock_path, const std::string& text,
                 double deadline) {
#ifdef O_TMPFILE
  size_t slash = lock_path.rfind('/');
  std::string dir = slash == std::string::npos ? "."
                    : slash == 0               ? "/"
                                               : lock_path.substr(0, slash);
  int unnamed = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
  if (unnamed >= 0) {
    std::string self = "/proc/self/fd/" + std::to_string(unnamed);
    if (SetLock(unnamed, F_WRLCK) && WriteLockText(unnamed, text)) {
      if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, lock_path.c_str(),
                 AT_SYMLINK_FOLLOW) == 0)
        return unnamed;
      if (errno == EEXIST) {
        close(unnamed);
        errno = EEXIST;
        return -1;
      }
    }
    close(unnamed);  // the host cannot name it so: the plain way
  }
#endif
  int fd = open(lock_path.c_str(),
                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                0644);
  if (fd < 0) return -1;
  // A program that found the new file may hold its lock for a moment while
  // it sees that the file is still empty. A lock file whose lock is not ours
  // locks all the same, in the plain form that is judged by its age.
  const double until = std::min(deadline, DosSteadySeconds() + 1);
  int tries = 0;
  bool locked;
  while (!(locked = SetLock(fd, F_WRLCK)) && IsBusy(errno) &&
         DosSteadySeconds() < until)
    DosPauseBeforeRetry(tries);
  (void)WriteLockText(fd, locked ? text : text.substr(0, text.find('\n') + 1));
  return fd;
}

enum class Found {
  kGone,   // the lock file went away, or was removed as stale: try again
  kHeld,   // its holder lives, or it is not ours and not yet stale: wait
  kTaken,  // its holder died: it is ours now
};

std::string HeldBy(const std::string& lock_path, const std::string& holder) {
  std::string why =
      "the lock file " + lock_path + " is held by another program";
  if (!holder.empty()) why += " (process " + holder + ")";
  return why;
}

// Removes a lock file that is not ours, or cannot be judged by its lock,
// once it is older than kStaleLockSeconds.
Found RemoveIfStale(const std::string& lock_path, const struct stat& file) {
  if (file.st_mtime + kStaleLockSeconds >= time(nullptr)) return Found::kHeld;
  if (SameFile(lock_path, file)) unlink(lock_path.c_str());
  return Found::kGone;
}

// Looks at the lock file another program made. On kTaken, fd is its
// descriptor, locked, and found what it says; on kHeld, why says by whom.
Found JudgeLockFile(const std::string& lock_path, int& fd, FoundText& found,
                    std::string& why) {
  struct stat named;
  if (lstat(lock_path.c_str(), &named) != 0) {
    if (errno == ENOENT) return Found::kGone;
    why = Why("cannot look at the lock file", errno);
    return Found::kHeld;
  }
  if (!S_ISREG(named.st_mode)) {
    why = "the lock file " + lock_path + " is not a plain file";
    return RemoveIfStale(lock_path, named);
  }
  why = HeldBy(lock_path, "");
  fd = open(lock_path.c_str(),
            O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    return errno == ENOENT ? Found::kGone : RemoveIfStale(lock_path, named);
  struct stat file;
  if (fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) {
    close(fd);
    return RemoveIfStale(lock_path, named);
  }
  if (!SetLock(fd, F_WRLCK)) {
    const int error = errno;
    found = ReadLockText(fd);
    close(fd);
    why = HeldBy(lock_path, found.holder);
    if (IsBusy(error)) return Found::kHeld;  // its holder lives
    return RemoveIfStale(lock_path, file);
  }
  if (!SameFile(lock_path, file)) {  // removed or replaced meanwhile
    close(fd);
    return Found::kGone;
  }
  found = ReadLockText(fd);
  if (found.ours) return Found::kTaken;
  why = HeldBy(lock_path, found.holder);
  // Removed while its lock is ours, so that no program of ours that waits
  // for it removes a newer one.
  Found result = RemoveIfStale(lock_path, file);
  close(fd);
  return result;
}

}  // namespace

std::string host_detail::TakeDotLock(const std::string& lock_path,
                                     double deadline, int& lock_fd,
                                     int64_t& inherited) {
  int tries = 0;
  for (;;) {
    sigset_t old;
    HoldEndSignals(old);
    int fd = MakeLockFile(lock_path, LockText(-1), deadline);
    const int error = errno;
    if (fd >= 0) Arm(lock_path, false);
    ReleaseEndSignals(old);
    if (fd >= 0) {
      lock_fd = fd;
      inherited = -1;
      return "";
    }
    if (error != EEXIST) return Why("cannot make the lock file", error);

    FoundText found;
    std::string why;
    HoldEndSignals(old);
    Found verdict = JudgeLockFile(lock_path, fd, found, why);
    if (verdict == Found::kTaken) {
      Arm(lock_path, found.append_from >= 0);
      (void)WriteLockText(fd, LockText(found.append_from));
    }
    ReleaseEndSignals(old);
    if (verdict == Found::kTaken) {
      lock_fd = fd;
      inherited = found.append_from;
      return "";
    }
    if (verdict == Found::kGone) continue;
    if (DosSteadySeconds() > deadline) return why;
    DosPauseBeforeRetry(tries);
  }
}
