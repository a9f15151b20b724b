// The lock on a local mailbox of host.h: the dot-lock (dot_lock.cc) and
// an fcntl lock on the mailbox itself, and the append under it that is cut
// back unless it is kept.

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "host/dot_lock.h"
#include "host/end_signals.h"
#include "host/handles.h"
#include "host/host.h"
#include "host/posix.h"

using host_detail::IsBusy;
using host_detail::MailboxState;
using host_detail::SameFile;
using host_detail::SetLock;
using host_detail::StateOf;
using host_detail::Why;

namespace {

// Why what lstat or fstat found is not a mailbox; empty for a plain file
// with one name.
std::string NotAMailbox(const struct stat& st) {
  if (S_ISREG(st.st_mode))
    return st.st_nlink == 1 ? "" : "the mailbox has more than one name";
  if (S_ISLNK(st.st_mode))
    return "the mailbox is a symbolic link, which is not followed";
  if (S_ISFIFO(st.st_mode)) return "the mailbox is a FIFO, not a plain file";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
    return "the mailbox is a device, not a plain file";
  if (S_ISDIR(st.st_mode))
    return "the mailbox is a directory, not a plain file";
  if (S_ISSOCK(st.st_mode)) return "the mailbox is a socket, not a plain file";
  return "the mailbox is not a plain file";
}

// Opens and fcntl-locks the mailbox, for reading and writing when it is to
// be appended to or cut back; -1 with why filled in when it cannot. absent
// is set when the name holds no plain file to lock.
int OpenLocked(const std::string& path, MailboxAccess access, bool writable,
               double deadline, std::string& why, bool& absent) {
  const bool append = access == MailboxAccess::kAppend;
  absent = false;
  int tries = 0;
  for (;;) {
    // Looked at before it is opened, so that no device is ever opened.
    struct stat named;
    if (lstat(path.c_str(), &named) == 0) {
      why = NotAMailbox(named);
      absent = !why.empty();
      if (absent) return -1;
    } else if (errno != ENOENT || !append) {
      absent = errno == ENOENT;
      why = absent ? "missing" : Why("cannot look at the mailbox", errno);
      return -1;
    }
    int flags = append     ? O_RDWR | O_APPEND | O_CREAT
                : writable ? O_RDWR
                           : O_RDONLY;
    int fd = open(path.c_str(),
                  flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
      const int error = errno;
      absent = error == ENOENT || error == ELOOP || error == EISDIR;
      why = error == ENOENT ? "missing"
            : error == ELOOP
                ? "the mailbox is a symbolic link, which is not followed"
            : error == EISDIR ? "the mailbox is a directory, not a plain file"
                              : Why("cannot open the mailbox", error);
      return -1;
    }
    struct stat held;
    if (fstat(fd, &held) != 0) {
      why = Why("cannot look at the mailbox", errno);
      close(fd);
      return -1;
    }
    why = NotAMailbox(held);
    if (!why.empty()) {
      absent = true;
      close(fd);
      return -1;
    }
    (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    while (!SetLock(fd, append || writable ? F_WRLCK : F_RDLCK)) {
      if (!IsBusy(errno)) {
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
    if (SameFile(path, held)) return fd;
    close(fd);
    if (DosSteadySeconds() > deadline) {
      why = "the mailbox keeps changing under its name";
      return -1;
    }
  }
}

}  // namespace

std::string LockMailbox(MailboxLock& handle, const std::string& host_path,
                        MailboxAccess access, int wait_seconds) {
  UnlockMailbox(handle);
  MailboxState& lock = StateOf(handle);
  const std::string lock_path = host_path + ".lock";
  if (!host_detail::LockPathFits(lock_path))
    return "the mailbox's name is too long";
  const double deadline = DosSteadySeconds() + wait_seconds;
  const bool append = access == MailboxAccess::kAppend;

  host_detail::TakeEndReason();
  int64_t inherited = -1;
  std::string why =
      host_detail::TakeDotLock(lock_path, deadline, lock.lock_fd, inherited);
  if (!why.empty()) {
    host_detail::DropEndReason();
    return why;
  }
  lock.lock_path = lock_path;
  lock.append = append;
  bool absent = false;
  int fd = OpenLocked(host_path, access, inherited >= 0, deadline, why, absent);
  if (fd >= 0) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
      why = Why("cannot look at the mailbox", errno);
    } else if (inherited >= 0 && st.st_size > inherited) {
      // The part of a mail that a program that died left goes first.
      if (ftruncate(fd, static_cast<off_t>(inherited)) != 0 || fsync(fd) != 0)
        why =
            Why("cannot cut off the part of a mail left by a program that "
                "died",
                errno);
      st.st_size = static_cast<off_t>(inherited);
    }
    if (why.empty()) {
      sigset_t old;
      host_detail::HoldEndSignals(old);
      if ((append || inherited >= 0) &&
          !host_detail::WriteLockText(
              lock.lock_fd, host_detail::LockText(append ? st.st_size : -1)))
        why = Why("cannot write the lock file", errno);
      if (why.empty()) {
        host_detail::NoteRecordDone();
        if (append) host_detail::NoteAppend(fd, st.st_size);
      }
      host_detail::ReleaseEndSignals(old);
    }
    if (why.empty()) {
      lock.fd = fd;
      lock.length = static_cast<uint64_t>(st.st_size);
      return "";
    }
    close(fd);
  } else if (absent) {
    host_detail::NoteRecordDone();  // no mailbox there to cut back
  }
  UnlockMailbox(handle);
  return why;
}

uint64_t LockedLength(const MailboxLock& lock) { return StateOf(lock).length; }

size_t ReadLockedMailbox(const MailboxLock& lock, uint64_t offset, char* bytes,
                         size_t count) {
  for (;;) {
    const ssize_t got =
        pread(StateOf(lock).fd, bytes, count, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<size_t>(got);
    // Taken for the end, a failure would make the last line look closed.
    if (errno != EINTR) DosRunError(kRunErrorRead);
  }
}

std::string WriteLockedMailbox(MailboxLock& lock, std::string_view bytes) {
  if (host_detail::WriteAll(StateOf(lock).fd, bytes.data(), bytes.size()))
    return "";
  return host_detail::ErrorText(errno);
}

std::string KeepAppend(MailboxLock& handle) {
  MailboxState& lock = StateOf(handle);
  if (fsync(lock.fd) != 0) return host_detail::ErrorText(errno);
  lock.kept = true;
  return "";
}

void UnlockMailbox(MailboxLock& handle) {
  MailboxState& lock = StateOf(handle);
  sigset_t old;
  host_detail::HoldEndSignals(old);
  bool cut = true;
  if (lock.fd >= 0) {
    if (lock.append && !lock.kept)
      cut = ftruncate(lock.fd, static_cast<off_t>(lock.length)) == 0 &&
            fsync(lock.fd) == 0;
    host_detail::NoteAppendEnded();
    (void)SetLock(lock.fd, F_UNLCK);
    close(lock.fd);
    lock.fd = -1;
  }
  if (!lock.lock_path.empty()) {
    // Removed while its lock is still ours; a lock file that still records
    // what to cut stays for the next program that takes the lock.
    if (cut && !host_detail::RecordPending()) unlink(lock.lock_path.c_str());
    host_detail::Disarm();
    if (lock.lock_fd >= 0) close(lock.lock_fd);
    lock.lock_fd = -1;
    lock.lock_path.clear();
    host_detail::DropEndReason();
  }
  lock.kept = false;
  lock.length = 0;
  host_detail::ReleaseEndSignals(old);
}
