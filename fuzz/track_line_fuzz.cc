// libFuzzer target over the screen tracker: each input is a capture log,
// split into lines as the converter reads a log (a line ends at CR, an LF
// right after the CR belongs to the line end, a line is cut at 255 bytes,
// 0x1A ends the log) and fed line by line to TrackLine of a fresh
// TrackerState, once as a normal run and once in display mode. Every item
// the lines complete is submitted to a real mail queue in a scratch tree,
// so the capture units, the article writer, queue submission and news
// delivery all run.
//
// A crash, a sanitizer report, or the target ending the program (a file
// that cannot be made, a run-time error) is a fault.
//
// Run, from a build configured as fuzz/CMakeLists.txt says:
//   mkdir -p /tmp/track-corpus
//   /tmp/build-fuzz/fuzz/track_line_fuzz /tmp/track-corpus fuzz/corpus \
//     -dict=fuzz/track_line.dict -max_len=8192 -jobs=4 -workers=4
//
// The scratch tree (MORVANE_ROOT) is made once per process in /dev/shm when
// there is one (every input creates and deletes files, which a disk file
// system makes the slowest part of the run), else in /tmp; the queue files
// are removed every kCleanEvery inputs so that the space stays flat however
// long the run.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "common/text.h"
#include "converter/tracker.h"
#include "host/host.h"

namespace {

constexpr size_t kCleanEvery = 256;

std::string scratch;  // the scratch tree, MORVANE_ROOT
size_t inputs = 0;

void WriteBytes(const std::string& path, std::string_view bytes) {
  std::filesystem::create_directories(
      std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

void RemoveScratch() {
  std::error_code ignored;
  if (!scratch.empty()) std::filesystem::remove_all(scratch, ignored);
}

// Removes the queued pairs; the sequence file stays, so numbers go on.
void EmptyQueue() {
  std::error_code ignored;
  for (const auto& entry :
       std::filesystem::directory_iterator(scratch + "/spool/mqueue", ignored))
    if (entry.path().filename() != "sequence.seq")
      std::filesystem::remove(entry.path(), ignored);
}

// Feeds the log's lines to a fresh tracker, as the converter's run does.
void ConvertLog(std::string_view log, bool display_only) {
  TrackerState state;
  StartRun(state, display_only, "95/03/12 22:47");

  size_t pos = 0;
  const size_t end = std::min(log.find('\x1a'), log.size());
  while (pos < end) {
    size_t cr = log.find('\r', pos);
    if (cr == std::string_view::npos || cr > end) cr = end;
    std::string_view line = log.substr(pos, cr - pos);
    TrackLine(state, line.substr(0, kShortText));
    pos = cr + 1;
    if (pos < end && log[pos] == '\n') ++pos;
  }

  EndRun(state);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char name[] = "morvane";  // the program name in files and lines
  static char* args[] = {name, nullptr};
  DosStart(1, args);

  char shm[] = "/dev/shm/track-line-fuzz-XXXXXX";
  char tmp[] = "/tmp/track-line-fuzz-XXXXXX";
  char* pattern = mkdtemp(shm);
  if (pattern == nullptr) pattern = mkdtemp(tmp);
  if (pattern == nullptr) abort();
  scratch = pattern;
  atexit(RemoveScratch);
  WriteBytes(scratch + "/ETC/NETWORK.DEF",
             "directory SpoolDir \\spool\r\n"
             "define Hostname mypc\r\n"
             "define Domainname mydom\r\n");
  WriteBytes(scratch + "/home/SIGNATUR", "-- \r\ntaro\r\n");
  std::filesystem::create_directories(scratch + "/spool/mqueue");
  std::filesystem::create_directories(scratch + "/tmp");
  setenv("MORVANE_ROOT", scratch.c_str(), 1);
  setenv("ETC", "\\ETC", 1);
  setenv("TMP", "\\tmp", 1);
  setenv("HOME", "\\home", 1);
  setenv("USER", "taro", 1);

  // What the converter prints is of no interest here; libFuzzer speaks on
  // standard error.
  FILE* null = fopen("/dev/null", "w");
  if (null == nullptr || dup2(fileno(null), STDOUT_FILENO) < 0) abort();
  fclose(null);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view log(reinterpret_cast<const char*>(data), size);
  ConvertLog(log, false);
  ConvertLog(log, true);
  if (++inputs % kCleanEvery == 0) EmptyQueue();
  return 0;
}
