// The dot-lock of a mailbox and what the end of the program undoes while a
// mailbox lock is held, shared by mailbox.cc, which locks the mailbox
// itself. The lock file's form and the rules for one that is found are
// those of host.h's Mailboxes section (host/dos_mailbox.h). Not for the
// programs.
#ifndef MORVANE_HOST_DOT_LOCK_H_
#define MORVANE_HOST_DOT_LOCK_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace host_detail {

// Takes an fcntl lock (F_RDLCK, F_WRLCK) on the whole file, or lets it go
// (F_UNLCK), without waiting; open-file-description locks where the host
// has them.
[[nodiscard]] bool SetLock(int fd, short type);
// True when a lock failed with this errno because another holds it.
bool IsBusy(int error);
// True when the name still leads to the file.
bool SameFile(const std::string& path, const struct stat& file);
// What failed and the host's text for the errno.
std::string Why(const char* what, int error);

// The text of our lock file; append_from is the length an append started
// at, or -1. WriteLockText puts it in place of what the file held.
std::string LockText(int64_t append_from);
[[nodiscard]] bool WriteLockText(int fd, const std::string& text);

// Takes the dot-lock at lock_path, waiting until deadline (on the steady
// clock): makes the lock file, or takes over one whose holder died.
// lock_fd is then the lock file's descriptor, fcntl-locked, and inherited
// the length the dead holder's append started at, or -1. Empty, or why the
// lock is not held. REQUIRES: a reason to guard the ending signals
// taken (TakeEndReason).
std::string TakeDotLock(const std::string& lock_path, double deadline,
                        int& lock_fd, int64_t& inherited);

// ---- What the end of the program undoes --------------------------------
// While a mailbox lock is held, an exit or a signal that ends the program
// cuts an append under way back and removes the lock file, unless it
// records an append of a holder that died that was not cut off yet.

// True when the lock path fits the record a signal handler reads.
bool LockPathFits(const std::string& lock_path);
// The undoing, run by DosExit after the program's own exit work, and by the
// handler of the ending signals while a lock is held, its reason to guard
// them (host/end_signals.h). Async-signal-safe.
void UndoAtExit();

// The changes of the record. The lock file at lock_path is ours;
// record_pending: it records an append of a holder that died, not yet cut
// off. REQUIRES: the ending signals are held.
void Arm(const std::string& lock_path, bool record_pending);
// What the lock file recorded was acted on (or there was nothing to cut).
void NoteRecordDone();
bool RecordPending();
// An append to the mailbox open at fd has begun at length.
void NoteAppend(int fd, off_t length);
void NoteAppendEnded();
// The lock file is no longer ours to remove.
void Disarm();

}  // namespace host_detail

#endif  // MORVANE_HOST_DOT_LOCK_H_
