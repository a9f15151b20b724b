// libFuzzer target: a terminal capability file of any bytes loaded as the
// entry of TERM, its capabilities queried and decoded, the cursor string
// filled at a few positions and written out. The reader's errors stop the
// program; here the stop routine returns to the target instead, so that
// every error path is run as well.
//
//   CC=clang CXX=clang++ cmake -S . -B /tmp/build-fuzz -DMORVANE_FUZZ=ON \
//     -DMORVANE_TESTS=OFF
//   cmake --build /tmp/build-fuzz --target termcap_fuzz
//   ASAN_OPTIONS=detect_leaks=0 /tmp/build-fuzz/fuzz/termcap_fuzz \
//     -max_total_time=600 fuzz/termcap_corpus
//
// The first byte picks TERM; the rest is the file. Leaks are not looked for:
// a stop leaves the texts of the frames it jumps over.

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "common/stop.h"
#include "common/termcap.h"
#include "host/host.h"

namespace {

jmp_buf stop_jump;
std::string file_name;

}  // namespace

void Stop(std::string_view, int) { longjmp(stop_jump, 1); }
void StopOnError(std::string_view, int) { longjmp(stop_jump, 1); }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/termcap-fuzz-XXXXXX";
  file_name = std::string(mkdtemp(pattern)) + "/termcap";
  setenv("TERMCAP", file_name.c_str(), 1);
  if (freopen("/dev/null", "w", stdout) == nullptr) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const kTerms[] = {"ansi", "a", "xterm", "vt100"};
  setenv("TERM", kTerms[data[0] & 3], 1);
  const std::string_view file(reinterpret_cast<const char*>(data) + 1,
                              size - 1);
  {
    std::ofstream out(file_name, std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
  }
  if (setjmp(stop_jump) == 0) {
    LoadTermcap();
    for (const char* cap : {"cl", "ce", "co", "li", "CC", "am", "xx"}) {
      (void)GetCapString(cap);
      (void)GetCapNumber(cap);
      (void)GetCapFlag(cap);
    }
    (void)DecodeCapString(file.substr(0, 300));
    const std::string cursor = GetCapString("cm");
    for (const auto& [column, row] : {std::pair{0, 0}, {79, 21}, {0, -2}})
      CapPut(CapGoto(cursor, column, row), 1, "");
    CapPut(GetCapString("cl"), 1, "");
    CapPut(GetCapString("ho"), 1, std::string(file.substr(0, 2)));
  }
  FreeTermcap();
  return 0;
}
