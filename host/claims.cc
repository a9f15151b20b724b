// Claims on queue files, how many a run can hold at once, and the kinds of
// file the queue holds.
//
// A claim is a lock (flock) on the open file itself: the host lets it go
// when the program ends, however it ends, so what a killed program claimed
// is free again at once.

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "host/host.h"

namespace {

// Descriptors a run keeps open besides its claims: the standard streams,
// the queue lock, a mailbox and its lock and the files it reads, within
// kFilesOfTheRun; and each child that runs holds up to
// kFilesOfAChild (its input pipe and the read end kept of it, its output
// pipe, the descriptor that tells its end).
constexpr int kFilesOfTheRun = 16;
constexpr int kFilesOfAChild = 4;
constexpr int kOtherFiles = kFilesOfTheRun + kFilesOfAChild * kDosChildren;

}  // namespace

DosFileKind DosKindOf(std::string_view name) {
  struct stat st;
  if (lstat(DosHostPath(name).c_str(), &st) != 0) return DosFileKind::kMissing;
  if (S_ISREG(st.st_mode)) return DosFileKind::kRegular;
  if (S_ISLNK(st.st_mode)) return DosFileKind::kLink;
  if (S_ISFIFO(st.st_mode)) return DosFileKind::kFifo;
  if (S_ISDIR(st.st_mode)) return DosFileKind::kDirectory;
  return DosFileKind::kOther;
}

DosClaimLock::DosClaimLock(DosClaimLock&& other) noexcept : fd(other.fd) {
  other.fd = -1;
}

DosClaimLock& DosClaimLock::operator=(DosClaimLock&& other) noexcept {
  if (this != &other) {
    DosDropClaim(*this);
    fd = other.fd;
    other.fd = -1;
  }
  return *this;
}

DosClaimLock::~DosClaimLock() { DosDropClaim(*this); }

DosClaimTry DosTakeClaim(DosClaimLock& claim, std::string_view name) {
  DosDropClaim(claim);
  int fd = open(DosHostPath(name).c_str(),
                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return DosClaimTry::kRefused;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return DosClaimTry::kRefused;
  }
  int locked;
  while ((locked = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (locked != 0) {
    const bool busy = errno == EWOULDBLOCK;
    close(fd);
    return busy ? DosClaimTry::kBusy : DosClaimTry::kRefused;
  }
  claim.fd = fd;
  return DosClaimTry::kTaken;
}

void DosDropClaim(DosClaimLock& claim) {
  if (claim.fd >= 0) close(claim.fd);
  claim.fd = -1;
}

bool DosClaimHeld(const DosClaimLock& claim) { return claim.fd >= 0; }

int DosClaimRoom() {
  static int room = 0;
  if (room > 0) return room;
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return room = 1;
  if (limit.rlim_cur < limit.rlim_max) {
    struct rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  const rlim_t files =
      limit.rlim_cur == RLIM_INFINITY ? 1 << 20 : limit.rlim_cur;
  room = files > kOtherFiles + 1
             ? static_cast<int>(std::min<rlim_t>(files - kOtherFiles, 1 << 20))
             : 1;
  return room;
}
