// The text files of host.h: the block buffer, opening for reading, lines
// read by the DOS rules (or by those of mail others wrote), writing, reading
// back, and the scratch file that stays in its block while it fits. Files
// are created in create.cc.

#include "host/text_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "host/console.h"
#include "host/handles.h"
#include "host/host.h"
#include "host/host_names.h"
#include "host/posix.h"
#include "host/whole_files.h"

using host_detail::Bind;
using host_detail::BlockPtr;
using host_detail::BlockRelease;
using host_detail::DeviceOf;
using host_detail::Failed;
using host_detail::FileState;
using host_detail::PlainPath;
using host_detail::StateOf;
using host_detail::WriteAll;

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

// A file written on this host ends its lines in LF: no CR in its first
// block, but an LF.
void NoteLineEnds(FileState& file) {
  file.first_block = false;
  const char* data = file.block.get();
  file.lf_lines = std::memchr(data, '\r', file.size) == nullptr &&
                  std::memchr(data, '\n', file.size) != nullptr;
}

void Refill(FileState& file) {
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

// A scratch file that outgrew its block gets its temporary; false when it
// cannot be made.
bool Spill(FileState& file) {
  std::string name, path;
  int fd = host_detail::MakeTemporary(file.scratch_dir, name, path);
  if (fd < 0) return false;
  file.fd = fd;
  file.memory = false;
  file.spilled = path;
  return true;
}

bool Flush(FileState& file) {
  if (file.memory && !Spill(file)) return false;
  file.on_disk = true;
  bool written = WriteAll(file.fd, file.block.get(), file.size);
  file.size = 0;
  file.whole = false;
  return written;
}

}  // namespace

void BlockRelease::operator()(char* block) const {
  if (capacity == kBlock && free_block_count < 8)
    free_blocks[free_block_count++] = block;
  else
    delete[] block;
}

namespace {

// Clears what the record's last file left, for its next one: only the
// name, the block and a scratch file's temporary, which DosDiscard still
// removes, stay.
void Reset(FileState& file) {
  FileState fresh;
  fresh.name = std::move(file.name);
  fresh.block = std::move(file.block);
  fresh.capacity = file.capacity;
  fresh.spilled = std::move(file.spilled);
  file = std::move(fresh);
}

}  // namespace

namespace host_detail {

int Bind(TextFile& handle, std::string_view name, int fd, bool writing,
         const struct stat* known) {
  FileState& file = StateOf(handle);
  Reset(file);
  file.name = std::string(name);
  file.fd = fd;
  file.writing = writing;
  file.whole = writing;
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
  file.lf_ends = device;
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

}  // namespace host_detail

int DosOpenRead(TextFile& handle, std::string_view name) {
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
  if (fd < 0) return Failed(DosHostPath(name), errno);
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return Failed(DosHostPath(name), EISDIR);
  }
  return Bind(handle, name, fd, false, &st);
}

int DosOpenReadPrivate(TextFile& handle, std::string_view name) {
  std::string path = DosHostPath(name);
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Failed(path, errno);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_uid != host_detail::Process().uid) {
    close(fd);
    return Failed(path, "not a regular file of this user", kDosAccessDenied);
  }
  return Bind(handle, name, fd, false, &st);
}

int DosOpenReadMail(TextFile& handle, std::string_view name) {
  FileState& file = StateOf(handle);
  std::string path = DosHostPath(name);
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Failed(path, errno);  // a link: ELOOP, access denied
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return Failed(path, "not a regular file", kDosAccessDenied);
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  const int result = Bind(handle, name, fd, false, &st);
  file.mail = true;
  return result;
}

int DosOpenReadHost(TextFile& handle, const std::string& host_path) {
  const int result = DosOpenRead(handle, DosNameOfHostPath(host_path));
  if (result == kDosDone) StateOf(handle).name = host_path;
  return result;
}

int DosOpenReadTyped(TextFile& handle, std::string_view typed) {
  const int result = DosOpenRead(handle, DosNameOfTyped(typed));
  if (result == kDosDone)
    StateOf(handle).name = std::string(typed);
  else if (typed.find('\\') == std::string_view::npos)
    host_detail::FailedAt(std::string(typed));  // the host path as typed
  return result;
}

int DosClose(TextFile& handle) {
  FileState& file = StateOf(handle);
  if (file.memory) {
    DosDiscard(handle);
    return kDosDone;
  }
  if (file.fd < 0) return kDosDone;
  int result = kDosDone;
  if (file.writing && !Flush(file))
    result = Failed(DosHostPath(file.name), errno);
  // A text held in the block and read back from there is the file's now.
  if (file.in_block && !file.writing && file.whole && !file.on_disk &&
      !WriteAll(file.fd, file.block.get(), file.held) && result == kDosDone)
    result = Failed(DosHostPath(file.name), errno);
  file.in_block = false;
  if (close(file.fd) != 0 && result == kDosDone)
    result = Failed(DosHostPath(file.name), errno);
  file.fd = -1;
  file.size = file.pos = 0;
  return result;
}

int DosRewind(TextFile& handle) {
  FileState& file = StateOf(handle);
  if (file.fd < 0 && !file.memory) return 6;
  if (file.writing && file.whole && !file.device) {
    // Every byte written is still in the block: the file gets them, and
    // they are read again from there.
    file.held = file.size;
    if (!file.memory && !file.in_block &&
        !WriteAll(file.fd, file.block.get(), file.size))
      return Failed(DosHostPath(file.name), errno);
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
  if (file.writing && !Flush(file))
    return Failed(DosHostPath(file.name), errno);
  if (lseek(file.fd, 0, SEEK_SET) != 0)
    return Failed(DosHostPath(file.name), errno);
  file.writing = false;
  file.at_end = false;
  file.whole = false;
  file.taken = 0;
  file.first_block = !file.device;
  file.lf_lines = false;
  file.size = file.pos = 0;
  return 0;
}

void DosHoldInBlock(TextFile& handle) {
  FileState& file = StateOf(handle);
  if (file.fd < 0 || !file.writing || file.device) return;
  file.in_block = true;
  file.on_disk = false;
}

int DosEmpty(TextFile& handle) {
  FileState& file = StateOf(handle);
  if (file.fd < 0 || !file.in_block) return kDosInvalidHandle;
  if (file.on_disk &&
      (ftruncate(file.fd, 0) != 0 || lseek(file.fd, 0, SEEK_SET) != 0))
    return Failed(DosHostPath(file.name), errno);
  file.on_disk = false;
  file.writing = true;
  file.whole = true;
  file.at_end = false;
  file.first_block = false;
  file.lf_lines = false;
  file.size = file.pos = file.held = 0;
  file.taken = 0;
  return kDosDone;
}

uint64_t DosReadPosition(const TextFile& handle) {
  const FileState& file = StateOf(handle);
  return file.taken + file.pos;
}

void DosCreateScratch(TextFile& handle, std::string_view dir,
                      std::string_view shown) {
  FileState& file = StateOf(handle);
  if (file.fd >= 0 || file.memory) (void)DosClose(handle);
  Reset(file);
  file.name = std::string(shown);
  file.scratch_dir = std::string(dir);
  file.memory = true;
  file.writing = true;
  file.whole = true;
  if (file.capacity < kBlock) {
    file.block = NewBlock(kBlock);
    file.capacity = kBlock;
  }
}

void DosDiscard(TextFile& handle) {
  FileState& file = StateOf(handle);
  if (file.fd >= 0) close(file.fd);
  if (!file.spilled.empty()) {
    unlink(file.spilled.c_str());
    host_detail::Untrack(file.spilled);
    host_detail::NoteRemoved(file.spilled);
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
// belonging to the line end, or at the physical end, which drops a CR that
// ends the file too; a CR anywhere else is a byte of the line.
bool ReadMailLine(FileState& file, std::string& line, size_t limit) {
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

// The first of c in data [from, to), or to.
size_t Find(const char* data, size_t from, size_t to, char c) {
  const void* at = std::memchr(data + from, c, to - from);
  return at != nullptr
             ? static_cast<size_t>(static_cast<const char*>(at) - data)
             : to;
}

// The first byte in data [from, end) that ends a line by the DOS rules (CR,
// 0x1A, or LF where LF ends lines), or end. Looked for a window at a time,
// so that a block without the one byte is not searched to its end for
// every line.
size_t LineStop(const char* data, size_t from, size_t end, bool lf_ends) {
  constexpr size_t kWindow = 256;
  while (from < end) {
    const size_t window_end = std::min(end, from + kWindow);
    size_t stop = Find(data, from, window_end, '\r');
    stop = Find(data, from, stop, '\x1a');
    if (lf_ends) stop = Find(data, from, stop, '\n');
    if (stop < window_end) return stop;
    from = window_end;
  }
  return end;
}

}  // namespace

bool DosReadLine(TextFile& handle, std::string& line, size_t limit) {
  FileState& file = StateOf(handle);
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
    size_t i = LineStop(data, file.pos, end, file.lf_ends || file.lf_lines);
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

void DosWrite(TextFile& handle, std::string_view bytes) {
  FileState& file = StateOf(handle);
  if ((file.fd < 0 && !file.memory) || !file.writing)
    DosRunError(kRunErrorNotOpen);
  if (bytes.size() > file.capacity - file.size && !Flush(file))
    DosRunError(kRunErrorWrite);
  if (bytes.size() >= file.capacity) {
    if (file.memory && !Spill(file)) DosRunError(kRunErrorWrite);
    file.whole = false;
    file.on_disk = true;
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

const std::string& DosFileName(const TextFile& file) {
  return StateOf(file).name;
}

bool DosIsWriting(const TextFile& file) { return StateOf(file).writing; }

void DosEndLinesAtLf(TextFile& file) { StateOf(file).lf_ends = true; }

bool DosReadAnswer(TextFile& console, std::string& answer) {
  DosFlushOutput();
  const bool utf8 = host_detail::AnswerIsUtf8(isatty(StateOf(console).fd) == 1);
  const bool got = DosReadLine(console, answer, host_detail::AnswerLimit(utf8));
  host_detail::ReadBackAnswer(utf8, answer);
  return got;
}
