// The lock on a local mailbox, and the mailbox read and appended to
// while it is held.
#ifndef MORVANE_HOST_DOS_MAILBOX_H_
#define MORVANE_HOST_DOS_MAILBOX_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/handle_state.h"

// ---- Mailboxes -------------------------------------------------------------
// The lock on a local mailbox, taken the way mail systems lock mbox files:
// the dot-lock file beside it (the mailbox's name followed by ".lock") and
// an fcntl write or read lock on the mailbox itself. The queue runner holds
// it while it appends a mail; brastin holds it while it reads a mailbox and
// renames it, so a mail is never half in a mailbox that is read, and never
// written into one that has just been renamed away.
//
// The dot-lock file says who holds it and what to undo: its first line is
// the holder's process id, its second "morvane", followed during an append
// by " append " and the mailbox's length before the append. The holder keeps
// an fcntl lock on the lock file itself, which the system lets go of however
// the holder ends. So a lock file of this form whose lock can be taken was
// left by a holder that died, and is taken over at once, while one whose
// lock is held is never broken, wherever its holder runs (another process
// namespace, another host that shares the spool). Whoever takes over the
// lock of an append that was cut short cuts the mailbox back to the length
// recorded before it reads or appends. A lock file of any other form (left
// by another mail program, or empty) is removed once it is older than
// kStaleLockSeconds, and so is one whose own lock cannot be tried.
//
// While the lock is held, an end of the program by exit or by any signal
// that ends it and can be caught cuts the append back, kept or not, and
// removes the lock file: a mail counts as appended once the lock is let go
// of. The fcntl locks are open-file-description locks where the host has
// them, so closing another descriptor of the same file does not drop them.
// A program holds one mailbox lock at a time. Mailboxes are named by their
// host paths.

inline constexpr int kStaleLockSeconds = 300;
inline constexpr int kLockWaitSeconds = 60;

enum class MailboxAccess {
  kRead,    // an existing mailbox, read
  kAppend,  // written at its end, created (mode 0600) when missing
};

// The lock on one mailbox, held or not: a handle of the host layer, changed
// only through the procedures below.
struct MailboxLock {
 private:
  friend struct host_detail::HandleAccess;
  host_detail::MailboxState state;
};

// Locks the mailbox at the host path: takes the dot-lock, opens the mailbox
// without following a symbolic link and without blocking, refuses what is
// not a plain file with one name, takes the fcntl lock and makes sure that
// the file locked is still the one under the name. An append cut short by a
// holder that died is cut off first. With append access the mailbox's
// length is recorded in the lock file. Returns an empty text when the lock
// is held, else why it is not (the lock is then not held); when the mailbox
// is missing and read access was asked for, the text is "missing".
// REQUIRES: no other mailbox lock is held by this program.
[[nodiscard]] std::string LockMailbox(MailboxLock& lock,
                                      const std::string& host_path,
                                      MailboxAccess access, int wait_seconds);
// The mailbox's length when the lock was taken (after an append cut short
// was cut off): where an append begins.
[[nodiscard]] uint64_t LockedLength(const MailboxLock& lock);
// Reads up to count bytes of the locked mailbox from offset into bytes;
// the count read, 0 at its end. A failure to read ends the program
// (run-time error kRunErrorRead).
[[nodiscard]] size_t ReadLockedMailbox(const MailboxLock& lock, uint64_t offset,
                                       char* bytes, size_t count);
// Writes the bytes at the end of a mailbox locked with append access; empty,
// or the host's text of what failed.
[[nodiscard]] std::string WriteLockedMailbox(MailboxLock& lock,
                                             std::string_view bytes);
// Makes the mail written since the lock was taken reach the disk; once it
// has, it stays when UnlockMailbox lets the lock go. Empty, or the host's
// text of what failed (the append is then not kept). REQUIRES: the mail is
// whole.
[[nodiscard]] std::string KeepAppend(MailboxLock& lock);
// Cuts an append that is not kept back to the recorded length, lets both
// locks go and closes the mailbox; nothing when none is held. A cut that
// fails leaves the lock file, so the next program that takes the lock cuts.
void UnlockMailbox(MailboxLock& lock);

#endif  // MORVANE_HOST_DOS_MAILBOX_H_
