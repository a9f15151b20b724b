// Files of fixed-size records (host.h): read and written in place with
// pread and pwrite, for the history of queued items.

#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "host/host.h"
#include "host/host_names.h"
#include "host/posix.h"
#include "host/whole_files.h"

namespace {

// A regular file of this user, open for reading and writing; its device
// and inode go to the record.
bool IsOwnFile(int fd, DosRecordFile& file) {
  // Asked of the descriptor, not the name, so the answer holds for the very file opened even if
  // the name is given to another meanwhile.
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_uid != host_detail::Process().uid)
    return false;
  file.device = static_cast<uint64_t>(st.st_dev);
  file.inode = static_cast<uint64_t>(st.st_ino);
  return true;
}

}  // namespace

int DosOpenRecords(DosRecordFile& file, std::string_view name) {
  DosCloseRecords(file);
  std::string path = DosHostPath(name);
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = open(path.c_str(), O_RDWR | kFlags);
  // A file that may not be written is still read: its writes fail.
  if (fd < 0 && (errno == EACCES || errno == EROFS))
    fd = open(path.c_str(), O_RDONLY | kFlags);
  if (fd < 0) {
    file.error = host_detail::ErrorText(errno);
    return host_detail::DosErrorOf(errno);
  }
  if (!IsOwnFile(fd, file)) {
    close(fd);
    file.error = "not a regular file of this user";
    return kDosAccessDenied;
  }
  file.fd = fd;
  file.path = std::move(path);
  return kDosDone;
}

int DosCreateRecords(DosRecordFile& file, std::string_view name) {
  DosCloseRecords(file);
  std::string path = DosHostPath(name);
  // Whatever holds the name is in the way: a file, a link (the link goes,
  // not what it names), a pipe, an empty directory.
  struct stat old;
  const bool existed = lstat(path.c_str(), &old) == 0;
  if (existed && (S_ISDIR(old.st_mode) ? rmdir(path.c_str())
                                       : unlink(path.c_str())) != 0) {
    file.error = host_detail::ErrorText(errno);
    return host_detail::DosErrorOf(errno);
  }
  // This run's own until it is placed: made and noted for the end in one
  // step, so that no end of the program leaves it.
  DosHoldEnd();
  int fd = open(path.c_str(),
                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int error = errno;
    DosReleaseEnd();
    file.error = host_detail::ErrorText(error);
    return host_detail::DosErrorOf(error);
  }
  host_detail::RemoveAtEnd(path);
  DosReleaseEnd();
  // The umask may have narrowed the mode further.
  if ((host_detail::Process().umask_narrows && fchmod(fd, 0600) != 0) ||
      !IsOwnFile(fd, file)) {
    file.error = host_detail::ErrorText(errno);
    close(fd);
    unlink(path.c_str());
    host_detail::KeepAtEnd(path);
    return kDosAccessDenied;
  }
  if (!existed) host_detail::NoteAdded(path);
  file.fd = fd;
  file.path = std::move(path);
  return kDosDone;
}

uint64_t DosRecordsSize(const DosRecordFile& file) {
  struct stat st;
  if (fstat(file.fd, &st) != 0) DosRunError(kRunErrorRead);
  return static_cast<uint64_t>(st.st_size);
}

bool DosReadRecords(DosRecordFile& file, uint64_t offset, char* bytes,
                    size_t count, size_t& got) {
  got = 0;
  while (got < count) {
    ssize_t read = pread(file.fd, bytes + got, count - got,
                         static_cast<off_t>(offset + got));
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) {
      file.error = host_detail::ErrorText(errno);
      return false;
    }
    if (read == 0) break;
    got += static_cast<size_t>(read);
  }
  return true;
}

bool DosWriteRecords(DosRecordFile& file, uint64_t offset,
                     std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = pwrite(file.fd, bytes.data() + done, bytes.size() - done,
                         static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      file.error = host_detail::ErrorText(put < 0 ? errno : ENOSPC);
      return false;
    }
    done += static_cast<size_t>(put);
  }
  return true;
}

bool DosSizeRecords(DosRecordFile& file, uint64_t size) {
  if (ftruncate(file.fd, static_cast<off_t>(size)) == 0) return true;
  file.error = host_detail::ErrorText(errno);
  return false;
}

bool DosSyncRecords(DosRecordFile& file) {
  if (fsync(file.fd) == 0) return true;
  file.error = host_detail::ErrorText(errno);
  return false;
}

bool DosPlaceRecords(DosRecordFile& file, std::string_view name) {
  std::string target = DosHostPath(name);
  const bool existed = host_detail::Exists(target);
  DosHoldEnd();
  if (rename(file.path.c_str(), target.c_str()) != 0) {
    file.error = host_detail::ErrorText(errno);
    DosReleaseEnd();
    return false;
  }
  host_detail::KeepAtEnd(file.path);  // placed: no longer this run's to remove
  DosReleaseEnd();
  host_detail::NoteRemoved(file.path);
  if (!existed) host_detail::NoteAdded(target);
  file.path = std::move(target);
  return true;
}

// False once another file has been renamed over the path or the path is gone, though the open
// descriptor still reaches the old file.
bool DosRecordsStillNamed(const DosRecordFile& file) {
  struct stat named;
  return stat(file.path.c_str(), &named) == 0 &&
         static_cast<uint64_t>(named.st_dev) == file.device &&
         static_cast<uint64_t>(named.st_ino) == file.inode;
}

// May be called again on a closed record, since fd is then -1; opening and creating both begin
// with it.
void DosCloseRecords(DosRecordFile& file) {
  if (file.fd >= 0) close(file.fd);
  file.fd = -1;
  file.path.clear();
}

uint64_t DosRandomNumber() {
  uint64_t value = 0;
  // A short or failed draw falls through to the clock, and so does a drawn 0.
  if (getrandom(&value, sizeof value, 0) == sizeof value && value != 0)
    return value;
  // No random source: the process and the clock, mixed.
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  value = static_cast<uint64_t>(now.tv_sec) * 1000000007u ^
          static_cast<uint64_t>(now.tv_nsec) << 20 ^
          static_cast<uint64_t>(getpid());
  // The multiplication carries low bits upward only, so the shifts before and after it fold the
  // high bits back into the low ones.
  value ^= value >> 33;
  value *= 0xff51afd7ed558ccdull;
  value ^= value >> 33;
  return value;
}
