// Files by their names, of host.h: erasing and renaming, what a file's
// status says (its stamp, its time, whether it is there and can be
// written).

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "host/host.h"
#include "host/host_names.h"
#include "host/posix.h"
#include "host/whole_files.h"

using host_detail::DeviceOf;
using host_detail::Exists;
using host_detail::Failed;
using host_detail::NoteAdded;
using host_detail::NoteRemoved;
using host_detail::PlainPath;
using host_detail::TemporaryPath;
using host_detail::Untrack;

int DosErase(std::string_view name) {
  std::string path = TemporaryPath(name);
  if (path.empty()) path = DosHostPath(name);
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    (void)Failed(path, EISDIR);
    return kDosAccessDenied;
  }
  Untrack(path);
  host_detail::KeepAtEnd(path);  // erased: no longer this run's to remove
  if (unlink(path.c_str()) != 0) return Failed(path, errno);
  NoteRemoved(path);
  return kDosDone;
}

int DosRename(std::string_view from, std::string_view to) {
  std::string source = DosHostPath(from);
  std::string target = DosHostPath(to);
  if (!Exists(source)) return Failed(source, ENOENT);
  if (Exists(target)) {  // DOS does not rename over a file
    (void)Failed(target, EEXIST);
    return kDosAccessDenied;
  }
  if (rename(source.c_str(), target.c_str()) != 0) return Failed(target, errno);
  NoteRemoved(source);
  NoteAdded(target);
  return kDosDone;
}

namespace {

void StampOf(const struct stat& st, DosFileStamp& stamp) {
  stamp.device = static_cast<uint64_t>(st.st_dev);
  stamp.inode = static_cast<uint64_t>(st.st_ino);
  stamp.size = static_cast<uint64_t>(st.st_size);
  stamp.modified_ns =
      static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp.changed_ns =
      static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

// stat of a DOS name: by its exact form first, so that one call does for a
// name that is there by it.
bool StatName(std::string_view name, struct stat& st) {
  if (!DeviceOf(name).empty()) return stat(DosHostPath(name).c_str(), &st) == 0;
  const std::string plain = PlainPath(name);
  if (host_detail::KnownAbsent(plain)) {
    errno = ENOENT;
    return false;
  }
  if (stat(plain.c_str(), &st) == 0) return true;
  if (errno != ENOENT && errno != ENOTDIR) return false;
  const std::string path = DosHostPath(name);
  return path != plain && stat(path.c_str(), &st) == 0;
}

}  // namespace

bool DosFileFound(std::string_view name, DosFileStamp* stamp) {
  std::string path = DosHostPath(name);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return Failed(path, errno) == kDosDone;
  if (S_ISDIR(st.st_mode)) return Failed(path, EISDIR) == kDosDone;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    (void)Failed(path, "read-only (no write permission bit)", kDosAccessDenied);
    return false;
  }
  if (access(path.c_str(), R_OK) != 0) return Failed(path, errno) == kDosDone;
  if (stamp != nullptr) StampOf(st, *stamp);
  return true;
}

bool DosStampOf(std::string_view name, DosFileStamp& stamp) {
  struct stat st;
  if (!StatName(name, st)) return false;
  StampOf(st, stamp);
  return true;
}

bool DosIsFile(std::string_view name) {
  struct stat st;
  return StatName(name, st) && !S_ISDIR(st.st_mode);
}

bool DosFileTime(std::string_view name, DosDateTime& time) {
  struct stat st;
  if (stat(DosHostPath(name).c_str(), &st) != 0) return false;
  time = DosTimeOf(static_cast<int64_t>(st.st_mtime));
  return true;
}
