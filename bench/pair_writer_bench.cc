// The least a program can do to queue the pairs the converter queues, the
// same safe way: the yardstick that bench/run_queue_bench.sh times morvane
// against.
//
//   pair_writer_bench PACK QUEUE_DIR
//
// PACK holds the pairs, one after another, each as two decimal byte counts
// on a line ("txt wrk\n") and then the N.txt and N.wrk bytes. For every pair,
// under an exclusive flock on the queue directory: N.txt is written to a new
// temporary (O_EXCL, mode 0600) and renamed to its name without replacing
// (a link where that rename is missing), then N.wrk the same way, and the
// sequence file is replaced whole by rename; the queue is synced once at the
// end. Nothing else: no screens, no conversion, no settings.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::perror(what.c_str());
  std::exit(1);
}

std::vector<char> ReadAll(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail(path);
  struct stat st {};
  if (fstat(fd, &st) != 0) Fail(path);
  std::vector<char> bytes(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
    if (got <= 0) Fail(path);
    done += static_cast<size_t>(got);
  }
  close(fd);
  return bytes;
}

// Writes the bytes to a new temporary and gives it the name, never over a
// file that has it: by a rename that refuses to replace, or where the file
// system has none, by a link and the temporary's removal.
void Place(const std::string& dir, const std::string& name, const char* data,
           size_t size, unsigned& counter) {
  const std::string temporary = dir + "/t" + std::to_string(getpid()) + "-" +
                                std::to_string(counter++) + ".tmp";
  int fd = open(temporary.c_str(),
                O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) Fail(temporary);
  if (write(fd, data, size) != static_cast<ssize_t>(size)) Fail(temporary);
  if (close(fd) != 0) Fail(temporary);
  const std::string target = dir + "/" + name;
  if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(),
                RENAME_NOREPLACE) == 0)
    return;
  if (errno != EINVAL && errno != ENOSYS) Fail(name);
  if (link(temporary.c_str(), target.c_str()) != 0) Fail(name);
  unlink(temporary.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pair_writer_bench PACK QUEUE_DIR\n");
    return 2;
  }
  const std::vector<char> pack = ReadAll(argv[1]);
  const std::string dir = argv[2];
  int lock = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock < 0) Fail(dir);
  unsigned counter = 0;
  unsigned number = 1;
  size_t at = 0;
  while (at < pack.size()) {
    char* end = nullptr;
    const size_t txt = std::strtoul(pack.data() + at, &end, 10);
    const size_t wrk = std::strtoul(end, &end, 10);
    at = static_cast<size_t>(end - pack.data()) + 1;  // past the "\n"
    if (flock(lock, LOCK_EX) != 0) Fail("flock");
    ++number;
    const std::string base = std::to_string(number);
    Place(dir, base + ".txt", pack.data() + at, txt, counter);
    Place(dir, base + ".wrk", pack.data() + at + txt, wrk, counter);
    const std::string line = base + "\r\n";
    const std::string temporary = dir + "/t" + std::to_string(getpid()) + "-" +
                                  std::to_string(counter++) + ".tmp";
    int fd = open(temporary.c_str(),
                  O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) Fail(temporary);
    if (write(fd, line.data(), line.size()) !=
        static_cast<ssize_t>(line.size()))
      Fail(temporary);
    if (close(fd) != 0) Fail(temporary);
    if (rename(temporary.c_str(), (dir + "/sequence.seq").c_str()) != 0)
      Fail("sequence.seq");
    if (flock(lock, LOCK_UN) != 0) Fail("flock");
    at += txt + wrk;
  }
  syncfs(lock);
  close(lock);
  return 0;
}
