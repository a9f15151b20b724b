// The POSIX pieces the host's units share: errno translated in one place.

#include "host/posix.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "host/host.h"

namespace host_detail {

// Turns errno values into DOS codes, carries writes through to the last byte, and keeps one static
// record of process facts, filled on first use and again after ForgetProcess.
int DosErrorOf(int error) {
  switch (error) {
    case 0:
      return kDosDone;
    case ENOENT:
      return kDosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return kDosPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosTooManyOpenFiles;
    case EBADF:
      return kDosInvalidHandle;
    case ENOMEM:
      return kDosNotEnoughMemory;
    case E2BIG:
      return kDosBadEnvironment;
    case ENOEXEC:
      return kDosBadFormat;
    default:  // EACCES, EPERM, EROFS, EISDIR, ELOOP, EEXIST, ...
      return kDosAccessDenied;
  }
}

std::string ErrorText(int error) { return std::strerror(error); }

bool WriteAll(int fd, const char* bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t put = write(fd, bytes + done, count - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write may take fewer bytes than asked: 4096 of 10000 leaves 5904 for the next round.
    done += static_cast<size_t>(put);
  }
  return true;
}

namespace {

ProcessFacts facts;
bool known = false;

}  // namespace

const ProcessFacts& Process() {
  if (!known) {
    facts.pid = getpid();
    facts.uid = geteuid();
    // umask reports the mask only by replacing it, so the second call puts the old one back.
    mode_t mask = umask(077);
    umask(mask);
    // Mask 022 gives false, 0277 gives true.
    facts.umask_narrows = (mask & 0600) != 0;
    known = true;
  }
  return facts;
}

// The old values stay until Process next runs.
void ForgetProcess() { known = false; }

}  // namespace host_detail
