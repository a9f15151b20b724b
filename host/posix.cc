// The POSIX pieces the host's units share: errno translated in one place.

#include "host/posix.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "host/host.h"

namespace host_detail {

// Turns errno values into DOS codes and keeps the last failure's path and reason in two shared
// strings. Both Failed overloads set the pair, FailedAt changes only the path, and DosLastFailure
// joins them; a later success clears neither. Process caches its facts until ForgetProcess.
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

namespace {
std::string failed_path, failed_reason;
}  // namespace

int Failed(const std::string& path, int error) {
  failed_path = path.empty() ? "." : path;
  failed_reason = ErrorText(error);
  return DosErrorOf(error);
}

int Failed(const std::string& path, const char* reason, int code) {
  failed_path = path.empty() ? "." : path;
  failed_reason = reason;
  return code;
}

void FailedAt(const std::string& path) {
  // An empty reason means nothing has failed yet, so no path is replaced.
  if (!failed_reason.empty()) failed_path = path;
}

}  // namespace host_detail

std::string DosLastFailure() {
  using host_detail::failed_path;
  using host_detail::failed_reason;
  return failed_reason.empty() ? "" : failed_path + ": " + failed_reason;
}

namespace host_detail {

bool WriteAll(int fd, const char* bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t put = write(fd, bytes + done, count - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // After a short write, say 10 of 30 bytes, the next call sends the remaining 20.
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
    // The mask can be read only by setting another, so the old one is put back at once.
    mode_t mask = umask(077);
    umask(mask);
    // Mask 022 gives false; 0277 takes the owner's write bit and gives true.
    facts.umask_narrows = (mask & 0600) != 0;
    known = true;
  }
  return facts;
}

// The next Process call refills the same object, so references already handed out change too.
void ForgetProcess() { known = false; }

}  // namespace host_detail
