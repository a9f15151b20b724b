// The lock on a local mailbox, taken the way mail systems lock mbox files:
// the dot-lock file beside it (the mailbox's name followed by ".lock", made
// with O_EXCL) and an fcntl write or read lock on the mailbox itself. The
// queue runner holds it while it appends a mail; brastin holds it while it
// reads a mailbox and renames it, so a mail is never half in a mailbox that
// is read, and never written into one that has just been renamed away.
//
// A dot-lock file older than kStaleLockSeconds is left from a program that
// died and is removed. Waiting for the locks ends after the seconds the
// caller gives (brastin waits kLockWaitSeconds).
// The fcntl lock is an open-file-description lock where the host has one,
// so closing another descriptor of the same mailbox does not drop it.
#ifndef MORVANE_COMMON_MAILBOX_LOCK_H_
#define MORVANE_COMMON_MAILBOX_LOCK_H_

#include <string>

inline constexpr int kStaleLockSeconds = 300;
inline constexpr int kLockWaitSeconds = 60;

struct MailboxLock {
  std::string lock_path;  // the dot-lock file while it is ours, else empty
  int fd = -1;            // the mailbox, open and locked
};

enum class MailboxAccess {
  kRead,    // an existing mailbox, read
  kAppend,  // written at its end, created (mode 0600) when missing
};

// Locks the mailbox at the host path: takes the dot-lock, opens the mailbox
// (never through a symbolic link, never a file that is not a plain file with
// one name) and takes the fcntl lock, and makes sure that the file locked is
// still the one under the name. Returns an empty text when the lock is
// held, else why it is not (the lock is then not held); when the mailbox is
// missing and read access was asked for, the text is "missing".
[[nodiscard]] std::string LockMailbox(MailboxLock& lock,
                                      const std::string& host_path,
                                      MailboxAccess access, int wait_seconds);
// Lets both locks go and closes the mailbox; nothing when none is held.
void UnlockMailbox(MailboxLock& lock);

#endif  // MORVANE_COMMON_MAILBOX_LOCK_H_
