// Claims on files others may claim too: a lock on an open file that the
// host lets go however the program ends, and the kind of file at a name.
#ifndef MORVANE_HOST_DOS_CLAIMS_H_
#define MORVANE_HOST_DOS_CLAIMS_H_

#include <string_view>

// ---- Claims on files others may claim too ----------------------------------
// The queue runner's claim on a queue file (host/claims.cc): a lock (flock)
// on the open file itself, which the host lets go when the program ends,
// however it ends, and the kinds of file it meets in the queue.

// What stands at a name, its last component not followed.
enum class DosFileKind { kMissing, kRegular, kLink, kFifo, kDirectory, kOther };
[[nodiscard]] DosFileKind DosKindOf(std::string_view name);

// A held claim; moved, never copied, and changed only through the
// procedures below.
struct DosClaimLock {
  int fd = -1;
  DosClaimLock() = default;
  DosClaimLock(DosClaimLock&& other) noexcept;
  DosClaimLock& operator=(DosClaimLock&& other) noexcept;
  DosClaimLock(const DosClaimLock&) = delete;
  DosClaimLock& operator=(const DosClaimLock&) = delete;
  ~DosClaimLock();
};
enum class DosClaimTry { kTaken, kBusy, kRefused };
// Opens the regular file at the name without following a link and without
// blocking, and takes its lock at once: kBusy when another program holds
// it, kRefused when it is not a regular file or cannot be opened.
[[nodiscard]] DosClaimTry DosTakeClaim(DosClaimLock& claim,
                                       std::string_view name);
// Lets the lock go; nothing when none is held.
void DosDropClaim(DosClaimLock& claim);
[[nodiscard]] bool DosClaimHeld(const DosClaimLock& claim);
// How many claims, with what else a run keeps open, the program may hold
// at once: the host's limit of open files, raised as far as it lets.
[[nodiscard]] int DosClaimRoom();

#endif  // MORVANE_HOST_DOS_CLAIMS_H_
