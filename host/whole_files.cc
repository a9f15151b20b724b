// Files that must appear whole, of host.h: temporaries placed under their
// names in one step, the directories synced at the end, and the queue lock.

#include "host/whole_files.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/end_signals.h"
#include "host/host.h"
#include "host/host_names.h"
#include "host/posix.h"

using host_detail::DosErrorOf;
using host_detail::Failed;
using host_detail::ForgetEndFile;
using host_detail::NoteAdded;
using host_detail::NoteEndFile;
using host_detail::NoteRemoved;
using host_detail::TemporaryPath;
using host_detail::Untrack;

namespace {

// Temporaries not yet placed (host path and DOS name), and directories to
// sync at the end.
struct Temporary {
  std::string path, name;
};
std::vector<Temporary> temporaries;
std::vector<std::string> dirs_to_sync;
// The other files to remove at the end (work files), by their host paths.
std::vector<std::string> end_files;

// The queue lock: its descriptor stays open for the next lock of the name.
struct QueueLock {
  std::string name;
  int fd = -1;
  int depth = 0;
};
QueueLock queue_lock;

// A forked child shares the parent's open lock: it must never let it go for
// the parent, only close its own copy; and it has its own process id.
void ForkedChild() {
  host_detail::ForgetProcess();
  if (queue_lock.fd >= 0) close(queue_lock.fd);
  queue_lock = QueueLock{};
  host_detail::EndTrust();
}

// Renames source to target unless target exists (EEXIST then); EINVAL or
// ENOSYS where the file system or the system cannot do it.
bool RenameWithoutReplacing(const std::string& source,
                            const std::string& target) {
#ifdef RENAME_NOREPLACE
  return renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(),
                   RENAME_NOREPLACE) == 0;
#else
  errno = ENOSYS;
  return false;
#endif
}

}  // namespace

namespace host_detail {

int MakeTemporary(const std::string& dir, std::string& name,
                  std::string& path) {
  const ProcessFacts& process = Process();
  static unsigned counter = 0;
  for (int tries = 0; tries < 100; ++tries) {
    name = dir + "t" + std::to_string(process.pid) + "-" +
           std::to_string(counter++) + ".tmp";
    path = DosHostPath(name);
    // Made and noted for the end in one step: a signal that ends the
    // program removes it.
    DosHoldEnd();
    int fd = open(path.c_str(),
                  O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      const int error = errno;
      DosReleaseEnd();
      if (error == EEXIST) continue;
      errno = error;
      return -1;
    }
    if (process.umask_narrows && fchmod(fd, 0600) != 0) {
      int error = errno;
      close(fd);
      unlink(path.c_str());
      DosReleaseEnd();
      errno = error;
      return -1;
    }
    temporaries.push_back({path, name});
    (void)NoteEndFile(path);
    DosReleaseEnd();
    NoteAdded(path);
    return fd;
  }
  errno = EEXIST;
  return -1;
}

void RemoveAtEnd(const std::string& path) {
  if (std::find(end_files.begin(), end_files.end(), path) != end_files.end())
    return;  // noted already: the work file of the last item
  DosHoldEnd();
  if (std::find(end_files.begin(), end_files.end(), path) == end_files.end())
    end_files.push_back(path);
  (void)NoteEndFile(path);
  DosReleaseEnd();
}

void KeepAtEnd(const std::string& path) {
  if (std::find(end_files.begin(), end_files.end(), path) == end_files.end())
    return;
  DosHoldEnd();
  std::erase(end_files, path);
  ForgetEndFile(path);
  DosReleaseEnd();
}

void EndFileWork() {
  DosHoldEnd();
  for (const Temporary& temporary : temporaries) {
    unlink(temporary.path.c_str());
    ForgetEndFile(temporary.path);
  }
  temporaries.clear();
  for (const std::string& path : end_files) {
    unlink(path.c_str());
    ForgetEndFile(path);
  }
  end_files.clear();
  DosReleaseEnd();
  for (const std::string& dir : dirs_to_sync) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
#ifdef __linux__
    if (syncfs(fd) != 0) sync();
#else
    sync();
#endif
    close(fd);
  }
  dirs_to_sync.clear();
}

std::string TemporaryPath(std::string_view name) {
  for (const Temporary& temporary : temporaries)
    if (temporary.name == name) return temporary.path;
  return "";
}

void Untrack(const std::string& path) {
  auto it = std::find_if(
      temporaries.begin(), temporaries.end(),
      [&](const Temporary& temporary) { return temporary.path == path; });
  if (it == temporaries.end()) return;
  DosHoldEnd();
  temporaries.erase(it);
  ForgetEndFile(path);
  DosReleaseEnd();
}

}  // namespace host_detail

void DosRemoveAtEnd(std::string_view name) {
  // The name of the last call is looked up once while its file is noted.
  static std::string last_name, last_path;
  if (name != last_name || std::find(end_files.begin(), end_files.end(),
                                     last_path) == end_files.end()) {
    last_name = name;
    last_path = DosHostPath(name);
  }
  host_detail::RemoveAtEnd(last_path);
}

void DosKeepAtEnd(std::string_view name) {
  host_detail::KeepAtEnd(DosHostPath(name));
}

int DosPlace(std::string_view temporary, std::string_view name) {
  std::string source = TemporaryPath(temporary);
  if (source.empty()) source = DosHostPath(temporary);
  std::string target = DosHostPath(name);
  // Neither way writes over a name that exists, so no pair is ever written
  // over: a rename that refuses to replace, one call, or where the file
  // system has none, a link and the temporary's removal.
  if (!RenameWithoutReplacing(source, target)) {
    if (errno != EINVAL && errno != ENOSYS) return Failed(target, errno);
    if (link(source.c_str(), target.c_str()) != 0) return Failed(target, errno);
    unlink(source.c_str());
  }
  Untrack(source);
  NoteRemoved(source);
  NoteAdded(target);
  return 0;
}

int DosReplace(std::string_view temporary, std::string_view name) {
  std::string source = TemporaryPath(temporary);
  if (source.empty()) source = DosHostPath(temporary);
  std::string target = DosHostPath(name);
  if (rename(source.c_str(), target.c_str()) != 0) return Failed(target, errno);
  Untrack(source);
  NoteRemoved(source);
  NoteAdded(target);
  return 0;
}

void DosSyncAtExit(std::string_view dir) {
  static std::vector<std::string> asked;  // the DOS names already noted
  if (std::find(asked.begin(), asked.end(), dir) != asked.end()) return;
  asked.emplace_back(dir);
  std::string path = DosHostPath(dir);
  if (path.empty()) path = ".";
  if (std::find(dirs_to_sync.begin(), dirs_to_sync.end(), path) ==
      dirs_to_sync.end())
    dirs_to_sync.push_back(path);
}

int DosLock(std::string_view name) {
  if (queue_lock.depth > 0) {
    ++queue_lock.depth;
    return 0;
  }
  if (queue_lock.fd >= 0 && queue_lock.name != name) {
    close(queue_lock.fd);
    queue_lock.fd = -1;
  }
  if (queue_lock.fd < 0) {
    static bool fork_noted = false;
    if (!fork_noted) {
      pthread_atfork(nullptr, nullptr, ForkedChild);
      fork_noted = true;
    }
    int fd = open(DosHostPath(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return DosErrorOf(errno);
    queue_lock.fd = fd;
    queue_lock.name = std::string(name);
  }
  while (flock(queue_lock.fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    int error = errno;
    close(queue_lock.fd);
    queue_lock.fd = -1;
    return DosErrorOf(error);
  }
  queue_lock.depth = 1;
  host_detail::TrustDirectory(name);
  return 0;
}

void DosUnlock() {
  if (queue_lock.depth == 0 || --queue_lock.depth > 0) return;
  host_detail::EndTrust();
  flock(queue_lock.fd, LOCK_UN);
}
