// The DOS services of host.h on a POSIX system; the host paths of DOS
// names are made in host_names.cc, the console's services in console.cc.

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "host/console.h"
#include "host/host.h"
#include "host/host_names.h"

extern char** environ;

using host_detail::DeviceOf;
using host_detail::Exists;
using host_detail::NoteChange;
using host_detail::PlainPath;
using host_detail::SplitPath;

namespace {

constexpr size_t kBlock = 64 * 1024;

// Blocks of kBlock bytes given back and not yet taken again. Plain storage:
// file records that end after it still give their blocks back safely.
char* free_blocks[8];
int free_block_count = 0;

BlockPtr NewBlock(size_t capacity) {
  if (capacity == kBlock && free_block_count > 0)
    return BlockPtr(free_blocks[--free_block_count], BlockRelease{capacity});
  return BlockPtr(new char[capacity], BlockRelease{capacity});
}

// What this process is, kept so that names and umask cost no call per file;
// a forked child learns its own (see ForkedChild).
pid_t own_pid = 0;
uid_t own_uid = 0;
bool umask_narrows = false;  // the umask takes bits from mode 0600
bool process_known = false;

void KnowProcess() {
  if (process_known) return;
  own_pid = getpid();
  own_uid = geteuid();
  mode_t mask = umask(077);
  umask(mask);
  umask_narrows = (mask & 0600) != 0;
  process_known = true;
}

std::string program_path;
void (*run_error_reporter)(int) = nullptr;

// DOS error codes for the errno values the services meet.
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

// The DOS error of a create at path that failed with error: a missing
// directory is "path not found", as DOS tells it from a missing file.
int CreateErrorOf(const std::string& path, int error) {
  if (error == ENOENT) {
    std::string dir, base;
    SplitPath(path, dir, base);
    if (!Exists(dir)) return kDosPathNotFound;
  }
  return DosErrorOf(error);
}

// A file written on this host ends its lines in LF: no CR in its first
// block, but an LF.
void NoteLineEnds(TextFile& file) {
  file.first_block = false;
  const char* data = file.block.get();
  file.lf_lines = std::memchr(data, '\r', file.size) == nullptr &&
                  std::memchr(data, '\n', file.size) != nullptr;
}

void Refill(TextFile& file) {
  const bool first = file.first_block;
  const size_t before = file.size;
  file.taken += before;
  file.pos = file.size = 0;
  for (;;) {
    ssize_t got = read(file.fd, file.block.get(), file.capacity);
    if (got >= 0) {
      file.size = static_cast<size_t>(got);
      if (got == 0) {
        file.at_end = true;
        // The one block read held the whole file: it can be read again.
        if (file.taken == before && !file.device) {
          file.whole = true;
          file.held = before;
        }
      } else if (!first) {
        file.whole = false;
      }
      if (first) NoteLineEnds(file);
      return;
    }
    if (errno != EINTR) DosRunError(kRunErrorRead);
  }
}

// Writes the bytes whole; false on failure.
bool WriteAll(int fd, const char* bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t put = write(fd, bytes + done, count - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(put);
  }
  return true;
}

int MakeTemporary(const std::string& dir, std::string& name, std::string& path);

// A scratch file that outgrew its block gets its temporary; false when it
// cannot be made.
bool Spill(TextFile& file) {
  std::string name, path;
  int fd = MakeTemporary(file.scratch_dir, name, path);
  if (fd < 0) return false;
  file.fd = fd;
  file.memory = false;
  file.spilled = path;
  return true;
}

bool Flush(TextFile& file) {
  if (file.memory && !Spill(file)) return false;
  bool written = WriteAll(file.fd, file.block.get(), file.size);
  file.size = 0;
  file.whole = false;
  return written;
}

// Binds the open descriptor; known is its status when the caller has it
// (a file just made by this run is a regular file and empty). A file read
// gets a block no larger than it needs; the block is not cleared, and a
// TextFile keeps it for its next file.
int Bind(TextFile& file, std::string_view name, int fd, bool writing,
         const struct stat* known = nullptr) {
  file.name = std::string(name);
  file.fd = fd;
  file.writing = writing;
  file.at_end = false;
  file.size = file.pos = 0;
  file.whole = writing;
  file.held = 0;
  file.taken = 0;
  file.memory = false;
  file.mail = false;
  struct stat st;
  bool regular = true, device = false;
  off_t length = 0;
  if (known != nullptr || fstat(fd, &st) == 0) {
    const struct stat& status = known != nullptr ? *known : st;
    regular = S_ISREG(status.st_mode);
    device = S_ISCHR(status.st_mode);
    length = status.st_size;
  } else {
    regular = false;
  }
  file.device = device;
  file.lf_lines = false;
  file.first_block = !writing && regular;
  size_t wanted = kBlock;
  if (!writing && regular)
    wanted = std::clamp<size_t>(static_cast<size_t>(length) + 1, 512, kBlock);
  if (file.capacity < wanted) {
    file.block = NewBlock(wanted);
    file.capacity = wanted;
  }
  return kDosDone;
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
    if (fd < 0) return DosErrorOf(errno);
    return Bind(file, name, fd, true);
  }
  KnowProcess();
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
        if (!S_ISREG(old.st_mode) || old.st_uid != own_uid) return 5;
        if (unlink(path.c_str()) != 0 && errno != ENOENT)
          return DosErrorOf(errno);
      }
      fd = open(path.c_str(), flags | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC,
                mode);
      if (fd < 0 && errno != EEXIST) break;
      if (fd < 0) there = lstat(path.c_str(), &old) == 0;
    }
    if (fd < 0) return CreateErrorOf(path, errno);
    // Made new by this run (O_EXCL, never through a link): a regular file
    // of ours, which the umask may have left narrower than 0600.
    if (umask_narrows && fchmod(fd, 0600) != 0) {
      close(fd);
      return kDosAccessDenied;
    }
    if (!existed) {
      std::string dir, base;
      SplitPath(path, dir, base);
      NoteChange(dir, "", base);
    }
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
      fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == own_uid;
  if (sound && private_file && (st.st_mode & 0777) != 0600)
    sound = fchmod(fd, 0600) == 0;
  if (sound && (flags & (O_APPEND | O_EXCL)) == 0 && st.st_size > 0)
    sound = ftruncate(fd, 0) == 0;
  if (!sound) {
    close(fd);
    return kDosAccessDenied;
  }
  if (!existed) {
    std::string dir, base;
    SplitPath(path, dir, base);
    NoteChange(dir, "", base);
  }
  return Bind(file, name, fd, true, &st);
}

// Japan time: the civil date (proleptic Gregorian) of days from 1970-01-01;
// DosDaysFromCivil goes the other way.
void CivilFromDays(int64_t days, int& year, int& month, int& day) {
  days += 719468;
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  int64_t doe = days - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(y + (month <= 2 ? 1 : 0));
}

// Temporaries not yet placed (host path and DOS name), and directories to
// sync at the end.
struct Temporary {
  std::string path, name;
};
std::vector<Temporary> temporaries;
std::vector<std::string> dirs_to_sync;
std::vector<void (*)()> exit_work;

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
  process_known = false;
  if (queue_lock.fd >= 0) close(queue_lock.fd);
  queue_lock = QueueLock{};
  host_detail::EndTrust();
}

// Makes a new temporary of this run's own in dir (a DOS prefix), O_EXCL and
// mode 0600, tracked until placed; its descriptor, or -1 with errno set.
int MakeTemporary(const std::string& dir, std::string& name,
                  std::string& path) {
  KnowProcess();
  static unsigned counter = 0;
  for (int tries = 0; tries < 100; ++tries) {
    name = dir + "t" + std::to_string(own_pid) + "-" +
           std::to_string(counter++) + ".tmp";
    path = DosHostPath(name);
    int fd = open(path.c_str(),
                  O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    if (umask_narrows && fchmod(fd, 0600) != 0) {
      int error = errno;
      close(fd);
      unlink(path.c_str());
      errno = error;
      return -1;
    }
    temporaries.push_back({path, name});
    std::string host_dir, base;
    SplitPath(path, host_dir, base);
    NoteChange(host_dir, "", base);
    return fd;
  }
  errno = EEXIST;
  return -1;
}

// What every end of the program does with files: temporaries that never got
// their names are removed, and what was placed reaches the disk.
void EndFileWork() {
  for (const Temporary& temporary : temporaries) unlink(temporary.path.c_str());
  temporaries.clear();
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

// The host path of a temporary of this run, known without a lookup; empty
// when the name is not one.
std::string TemporaryPath(std::string_view name) {
  for (const Temporary& temporary : temporaries)
    if (temporary.name == name) return temporary.path;
  return "";
}

void Untrack(const std::string& path) {
  auto it = std::find_if(
      temporaries.begin(), temporaries.end(),
      [&](const Temporary& temporary) { return temporary.path == path; });
  if (it != temporaries.end()) temporaries.erase(it);
}

}  // namespace

void BlockRelease::operator()(char* block) const {
  if (capacity == kBlock && free_block_count < 8)
    free_blocks[free_block_count++] = block;
  else
    delete[] block;
}

// ---- Process ---------------------------------------------------------------

void DosStart(int argc, char** argv) {
  program_path = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  static char out_buffer[kBlock];
  setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
  host_detail::StartConsole();
  std::set_new_handler([] { DosRunError(kRunErrorHeap); });
}

std::string_view DosProgramPath() { return program_path; }

void DosExit(int code) {
  fflush(stdout);
  while (!exit_work.empty()) {
    void (*work)() = exit_work.back();
    exit_work.pop_back();
    work();
  }
  EndFileWork();
  std::exit(code);
}

void DosRunError(int number) {
  if (run_error_reporter != nullptr) {
    void (*reporter)(int) = run_error_reporter;
    run_error_reporter = nullptr;  // a failure while reporting ends plainly
    reporter(number);
  }
  DosExit(number);
}

void DosSetRunErrorReporter(void (*reporter)(int)) {
  run_error_reporter = reporter;
}

// ---- Environment and clock -------------------------------------------------

std::string DosGetEnv(const char* name) {
  const char* value = getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

DosDateTime DosTimeOf(int64_t unix_seconds) {
  int64_t local = unix_seconds + 9 * 3600;
  int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  int64_t seconds = local - days * 86400;
  DosDateTime t;
  CivilFromDays(days, t.year, t.month, t.day);
  t.weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01: Thursday
  t.hour = static_cast<int>(seconds / 3600);
  t.minute = static_cast<int>(seconds / 60 % 60);
  t.second = static_cast<int>(seconds % 60);
  return t;
}

int64_t DosDaysFromCivil(int64_t year, int64_t month, int64_t day) {
  int64_t shift = month >= 1 ? (month - 1) / 12 : -((12 - month) / 12);
  year += shift;
  month -= shift * 12;
  year -= month <= 2;
  int64_t era = (year >= 0 ? year : year - 399) / 400;
  int64_t year_of_era = year - era * 400;
  int64_t day_of_year =
      (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

DosDateTime DosClock() {
  return DosTimeOf(static_cast<int64_t>(time(nullptr)));
}

double DosSteadySeconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

void DosPauseBeforeRetry(int& tries) {
  const long ns = std::min(50'000'000L, 1'000'000L << std::min(tries, 6));
  ++tries;
  timespec pause{0, ns};
  nanosleep(&pause, nullptr);
}

bool DosFileTime(std::string_view name, DosDateTime& time) {
  struct stat st;
  if (stat(DosHostPath(name).c_str(), &st) != 0) return false;
  time = DosTimeOf(static_cast<int64_t>(st.st_mtime));
  return true;
}

// ---- Files -----------------------------------------------------------------

int DosOpenRead(TextFile& file, std::string_view name) {
  // The exact name first: one call opens a file that is there by it.
  std::string device = DeviceOf(name);
  int fd = -1;
  if (device.empty()) {
    const std::string plain = PlainPath(name);
    fd = open(plain.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
      const std::string path = DosHostPath(name);
      if (path != plain) fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
  } else {
    fd = open(device.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) return DosErrorOf(errno);
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return kDosAccessDenied;
  }
  return Bind(file, name, fd, false, &st);
}

int DosOpenReadPrivate(TextFile& file, std::string_view name) {
  std::string path = DosHostPath(name);
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return DosErrorOf(errno);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    close(fd);
    return kDosAccessDenied;
  }
  return Bind(file, name, fd, false);
}

int DosOpenReadMail(TextFile& file, std::string_view name) {
  std::string path = DosHostPath(name);
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return DosErrorOf(errno);  // a link: ELOOP, access denied
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return kDosAccessDenied;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  const int result = Bind(file, name, fd, false, &st);
  file.mail = true;
  return result;
}

int DosCreate(TextFile& file, std::string_view name, CreateMode mode) {
  bool private_file = mode == CreateMode::kPrivate;
  return OpenForWriting(file, name, O_CREAT, private_file ? 0600 : 0666,
                        private_file);
}

int DosAppend(TextFile& file, std::string_view name) {
  return OpenForWriting(file, name, O_APPEND, 0666, false);
}

int DosClose(TextFile& file) {
  if (file.memory) {
    DosDiscard(file);
    return kDosDone;
  }
  if (file.fd < 0) return kDosDone;
  int result = kDosDone;
  if (file.writing && !Flush(file)) result = DosErrorOf(errno);
  if (close(file.fd) != 0 && result == kDosDone) result = DosErrorOf(errno);
  file.fd = -1;
  file.size = file.pos = 0;
  return result;
}

int DosRewind(TextFile& file) {
  if (file.fd < 0 && !file.memory) return 6;
  if (file.writing && file.whole && !file.device) {
    // Every byte written is still in the block: the file gets them, and
    // they are read again from there.
    file.held = file.size;
    if (!file.memory && !WriteAll(file.fd, file.block.get(), file.size))
      return DosErrorOf(errno);
    file.writing = false;
  }
  if (!file.writing && file.whole) {
    file.at_end = true;
    file.size = file.held;
    file.pos = 0;
    file.taken = 0;
    NoteLineEnds(file);
    return 0;
  }
  if (file.writing && !Flush(file)) return DosErrorOf(errno);
  if (lseek(file.fd, 0, SEEK_SET) != 0) return DosErrorOf(errno);
  file.writing = false;
  file.at_end = false;
  file.whole = false;
  file.taken = 0;
  file.first_block = !file.device;
  file.lf_lines = false;
  file.size = file.pos = 0;
  return 0;
}

uint64_t DosReadPosition(const TextFile& file) { return file.taken + file.pos; }

void DosCreateScratch(TextFile& file, std::string_view dir,
                      std::string_view shown) {
  if (file.fd >= 0 || file.memory) (void)DosClose(file);
  file.name = std::string(shown);
  file.scratch_dir = std::string(dir);
  file.fd = -1;
  file.memory = true;
  file.writing = true;
  file.whole = true;
  file.at_end = file.device = file.lf_lines = file.first_block = false;
  file.size = file.pos = file.held = 0;
  file.taken = 0;
  if (file.capacity < kBlock) {
    file.block = NewBlock(kBlock);
    file.capacity = kBlock;
  }
}

void DosDiscard(TextFile& file) {
  if (file.fd >= 0) close(file.fd);
  if (!file.spilled.empty()) {
    unlink(file.spilled.c_str());
    Untrack(file.spilled);
    std::string dir, base;
    SplitPath(file.spilled, dir, base);
    NoteChange(dir, base, "");
    file.spilled.clear();
  }
  file.fd = -1;
  file.memory = false;
  file.writing = false;
  file.whole = false;
  file.size = file.pos = file.held = 0;
}

namespace {

// A line of mail others wrote: it ends at LF, a CR right before the LF
// belonging to the line end; a CR anywhere else is a byte of the line.
bool ReadMailLine(TextFile& file, std::string& line, size_t limit) {
  bool any = false;      // a byte or a line end was taken
  bool ends_cr = false;  // the last byte taken into line is a CR before LF
  for (;;) {
    if (file.pos == file.size) {
      if (!file.at_end) Refill(file);
      if (file.size == 0 || file.pos == file.size) {
        if (ends_cr) line.pop_back();
        return any;
      }
    }
    const char* data = file.block.get();
    const void* lf = std::memchr(data + file.pos, '\n', file.size - file.pos);
    const size_t i =
        lf != nullptr ? static_cast<const char*>(lf) - data : file.size;
    if (i > file.pos) {
      any = true;
      const size_t take =
          std::min(i - file.pos, limit - std::min(limit, line.size()));
      line.append(data + file.pos, take);
      ends_cr = take == i - file.pos && data[i - 1] == '\r';
    }
    file.pos = i;
    if (i == file.size) continue;
    ++file.pos;
    if (ends_cr) line.pop_back();
    return true;
  }
}

}  // namespace

bool DosReadLine(TextFile& file, std::string& line, size_t limit) {
  line.clear();
  if ((file.fd < 0 && !file.memory) || file.writing)
    DosRunError(kRunErrorNotOpen);
  if (file.mail) return ReadMailLine(file, line, limit);
  bool any = false;  // a byte or a line end was taken
  for (;;) {
    if (file.pos == file.size) {
      if (file.at_end) return any;
      Refill(file);
      if (file.size == 0) return any;
    }
    const char* data = file.block.get();
    size_t end = file.size;
    size_t i = file.pos;
    const bool lf_ends = file.device || file.lf_lines;
    while (i < end && data[i] != '\r' && data[i] != '\x1a' &&
           !(lf_ends && data[i] == '\n'))
      ++i;
    if (line.size() < limit) {
      size_t take = std::min(i - file.pos, limit - line.size());
      line.append(data + file.pos, take);
    }
    if (i > file.pos) any = true;
    file.pos = i;
    if (i == end) continue;
    if (data[i] == '\x1a') {
      file.at_end = true;
      file.size = file.pos = 0;
      return any;
    }
    bool cr = data[i] == '\r';
    ++file.pos;
    if (cr) {  // an LF right after the CR belongs to the line end
      if (file.pos == file.size && !file.at_end) Refill(file);
      if (file.pos < file.size && file.block[file.pos] == '\n') ++file.pos;
    }
    return true;
  }
}

void DosWrite(TextFile& file, std::string_view bytes) {
  if ((file.fd < 0 && !file.memory) || !file.writing)
    DosRunError(kRunErrorNotOpen);
  if (bytes.size() > file.capacity - file.size && !Flush(file))
    DosRunError(kRunErrorWrite);
  if (bytes.size() >= file.capacity) {
    if (file.memory && !Spill(file)) DosRunError(kRunErrorWrite);
    file.whole = false;
    if (!WriteAll(file.fd, bytes.data(), bytes.size()))
      DosRunError(kRunErrorWrite);
    return;
  }
  std::memcpy(file.block.get() + file.size, bytes.data(), bytes.size());
  file.size += bytes.size();
}

void DosWriteLine(TextFile& file, std::string_view line) {
  DosWrite(file, line);
  DosWrite(file, "\r\n");
}

int DosErase(std::string_view name) {
  std::string path = TemporaryPath(name);
  if (path.empty()) path = DosHostPath(name);
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return kDosAccessDenied;
  Untrack(path);
  if (unlink(path.c_str()) != 0) return DosErrorOf(errno);
  std::string dir, base;
  SplitPath(path, dir, base);
  NoteChange(dir, base, "");
  return kDosDone;
}

int DosRename(std::string_view from, std::string_view to) {
  std::string source = DosHostPath(from);
  std::string target = DosHostPath(to);
  if (!Exists(source)) return kDosFileNotFound;
  if (Exists(target))
    return kDosAccessDenied;  // DOS does not rename over a file
  if (rename(source.c_str(), target.c_str()) != 0) return DosErrorOf(errno);
  std::string dir, base;
  SplitPath(source, dir, base);
  NoteChange(dir, base, "");
  SplitPath(target, dir, base);
  NoteChange(dir, "", base);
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
  if (stat(plain.c_str(), &st) == 0) return true;
  if (errno != ENOENT && errno != ENOTDIR) return false;
  const std::string path = DosHostPath(name);
  return path != plain && stat(path.c_str(), &st) == 0;
}

}  // namespace

bool DosCanReadWrite(std::string_view name, DosFileStamp* stamp) {
  std::string path = DosHostPath(name);
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
  if (access(path.c_str(), R_OK | W_OK) != 0) return false;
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

// ---- Files that must appear whole ------------------------------------------

int DosCreateTemporary(TextFile& file, std::string_view dir,
                       std::string& name) {
  std::string path;
  int fd = MakeTemporary(std::string(dir), name, path);
  if (fd < 0)
    return errno == EEXIST ? kDosAccessDenied : CreateErrorOf(path, errno);
  const struct stat made = NewFileStatus();
  return Bind(file, name, fd, true, &made);
}

int DosPlace(std::string_view temporary, std::string_view name) {
  std::string source = TemporaryPath(temporary);
  if (source.empty()) source = DosHostPath(temporary);
  std::string target = DosHostPath(name);
  // A link fails when the name exists: no pair is ever written over.
  if (link(source.c_str(), target.c_str()) != 0) return DosErrorOf(errno);
  unlink(source.c_str());
  Untrack(source);
  std::string dir, base;
  SplitPath(source, dir, base);
  NoteChange(dir, base, "");
  SplitPath(target, dir, base);
  NoteChange(dir, "", base);
  return 0;
}

int DosReplace(std::string_view temporary, std::string_view name) {
  std::string source = TemporaryPath(temporary);
  if (source.empty()) source = DosHostPath(temporary);
  std::string target = DosHostPath(name);
  if (rename(source.c_str(), target.c_str()) != 0) return DosErrorOf(errno);
  Untrack(source);
  std::string dir, base;
  SplitPath(source, dir, base);
  NoteChange(dir, base, "");
  SplitPath(target, dir, base);
  NoteChange(dir, "", base);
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

void DosAtExit(void (*work)()) {
  if (std::find(exit_work.begin(), exit_work.end(), work) == exit_work.end())
    exit_work.push_back(work);
}

bool DosErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void DosShowProgress(std::string_view line) {
  static size_t shown = 0;  // bytes of the line on the screen
  std::string text = "\r" + std::string(shown, ' ') + "\r";
  fflush(stdout);
  text += line;
  shown = line.size();
  (void)WriteAll(STDERR_FILENO, text.data(), text.size());
}

// ---- Child programs
// ----------------------------------------------------------

int DosExec(std::string_view program, const std::vector<std::string>& args,
            int* exit_code) {
  if (exit_code != nullptr) *exit_code = -1;
  fflush(stdout);
  std::string file(program);
  std::vector<char*> argv;
  argv.push_back(file.data());
  std::vector<std::string> copies(args);
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  struct sigaction ignore {
  }, old_int{}, old_quit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);

  pid_t pid;
  int error =
      posix_spawnp(&pid, file.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (error == 0) {
    int status;
    int got;
    while ((got = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (got == pid && WIFEXITED(status) && exit_code != nullptr)
      *exit_code = WEXITSTATUS(status);
  }
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  return DosErrorOf(error);
}

bool DosIsHostProgram(const std::string& host_path, bool executable) {
  struct stat st;
  if (stat(host_path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return !executable || access(host_path.c_str(), X_OK) == 0;
}
