// The creation of text files, of host.h: never through a symbolic link and
// never over anything but a regular file of this user; a private file is
// made anew by this run, never emptied in place.

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "host/host.h"
#include "host/host_names.h"
#include "host/posix.h"
#include "host/text_file.h"
#include "host/whole_files.h"

using host_detail::Bind;
using host_detail::DeviceOf;
using host_detail::Exists;
using host_detail::Failed;
using host_detail::NoteAdded;
using host_detail::PlainPath;
using host_detail::SplitPath;

namespace {

constexpr char kNotOurs[] = "not a regular file of this user";

// The DOS error of a create at path that failed with error: a missing
// directory is "path not found", as DOS tells it from a missing file.
int CreateErrorOf(const std::string& path, int error) {
  if (error == ENOENT) {
    std::string dir, base;
    SplitPath(path, dir, base);
    if (!Exists(dir)) {
      (void)Failed(path, error);
      return kDosPathNotFound;
    }
  }
  return Failed(path, error);
}

// The status of a file this run has just made, new and empty.
struct stat NewFileStatus() {
  struct stat st {};
  st.st_mode = S_IFREG | 0600;
  return st;
}

int OpenForWriting(TextFile& file, std::string_view name, int flags,
                   mode_t mode, bool private_file) {
  std::string device = DeviceOf(name);
  if (!device.empty()) {
    int fd = open(device.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return Failed(device, errno);
    return Bind(file, name, fd, true);
  }
  const host_detail::ProcessFacts& process = host_detail::Process();
  if (private_file) {
    // A private file is never emptied in place: the old one goes (if it is
    // a regular file of ours) and a new one of this run's own is made, again
    // if another run made one in between. The name by its exact form is
    // looked at first: the one call finds the work file of the last item.
    std::string path = PlainPath(name);
    struct stat old;
    bool there = lstat(path.c_str(), &old) == 0;
    if (!there) {
      path = DosHostPath(name);
      there = lstat(path.c_str(), &old) == 0;
    }
    const bool existed = there;
    int fd = -1;
    for (int tries = 0; tries < 100 && fd < 0; ++tries) {
      if (there) {
        if (!S_ISREG(old.st_mode) || old.st_uid != process.uid)
          return Failed(path, kNotOurs, kDosAccessDenied);
        if (unlink(path.c_str()) != 0 && errno != ENOENT)
          return Failed(path, errno);
      }
      fd = open(path.c_str(), flags | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC,
                mode);
      if (fd < 0 && errno != EEXIST) break;
      if (fd < 0) there = lstat(path.c_str(), &old) == 0;
    }
    if (fd < 0) return CreateErrorOf(path, errno);
    // Made new by this run (O_EXCL, never through a link): a regular file
    // of ours, which the umask may have left narrower than 0600.
    if (process.umask_narrows && fchmod(fd, 0600) != 0) {
      const int error = errno;
      close(fd);
      (void)Failed(path, error);
      return kDosAccessDenied;
    }
    if (!existed) NoteAdded(path);
    const struct stat made = NewFileStatus();
    return Bind(file, name, fd, true, &made);
  }
  std::string path = DosHostPath(name);
  bool existed = Exists(path);
  const int access = (flags & O_APPEND) ? O_WRONLY : O_RDWR;
  int fd = open(path.c_str(), flags | access | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return CreateErrorOf(path, errno);
  struct stat st;
  bool sound =
      fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == process.uid;
  if (sound && private_file && (st.st_mode & 0777) != 0600)
    sound = fchmod(fd, 0600) == 0;
  if (sound && (flags & (O_APPEND | O_EXCL)) == 0 && st.st_size > 0)
    sound = ftruncate(fd, 0) == 0;
  if (!sound) {
    close(fd);
    return Failed(path, kNotOurs, kDosAccessDenied);
  }
  if (!existed) NoteAdded(path);
  return Bind(file, name, fd, true, &st);
}

}  // namespace

int DosCreate(TextFile& file, std::string_view name, CreateMode mode) {
  bool private_file = mode == CreateMode::kPrivate;
  return OpenForWriting(file, name, O_CREAT, private_file ? 0600 : 0666,
                        private_file);
}

int DosAppend(TextFile& file, std::string_view name) {
  return OpenForWriting(file, name, O_APPEND, 0666, false);
}

int DosCreateTemporary(TextFile& file, std::string_view dir,
                       std::string& name) {
  std::string path;
  int fd = host_detail::MakeTemporary(std::string(dir), name, path);
  if (fd < 0) {
    if (errno != EEXIST) return CreateErrorOf(path, errno);
    (void)Failed(path, EEXIST);
    return kDosAccessDenied;
  }
  const struct stat made = NewFileStatus();
  return Bind(file, name, fd, true, &made);
}
