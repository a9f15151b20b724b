// libFuzzer target: an article of any bytes read by kelto into the compose
// file, as a run does before it starts the editor: header fields, the reply
// header with its quote prompt (answered by the end of the input, so the
// handle becomes the quote mark) or the download header, every body line
// quoted or taken as a list entry, then the empty line. The oracle: no line
// of the compose file, and nothing printed on the screen, holds a control
// byte but TAB (the compose file's lines end in CR LF, the screen's in LF).
//
//   CC=clang CXX=clang++ cmake -S . -B /tmp/build-fuzz -DMORVANE_FUZZ=ON \
//     -DMORVANE_TESTS=OFF
//   cmake --build /tmp/build-fuzz --target article_quote_fuzz
//   ASAN_OPTIONS=detect_leaks=0 /tmp/build-fuzz/fuzz/article_quote_fuzz \
//     -dict=fuzz/article.dict -max_len=4096 -runs=1000000 \
//     fuzz/article_corpus
//
// The stops of a run (a malformed encoded word, a list article that is not
// a list) return to the target instead, and the compose file is judged as
// far as it was written. Leaks are not looked for: a stop leaves the texts
// of the frames it jumps over.

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/stop.h"
#include "common/text.h"
#include "composer/compose.h"
#include "fuzz/fuzz_support.h"
#include "host/host.h"

namespace {

jmp_buf stop_jump;
std::string root;
std::string screen_file;
// Open across a stop, and closed after it.
TextFile article_file;
TextFile compose_file;

// The scratch root goes when the fuzzer ends.
void RemoveRoot() {
  std::error_code error;
  std::filesystem::remove_all(root, error);
}

}  // namespace

void Stop(std::string_view, int) { longjmp(stop_jump, 1); }
void StopOnError(std::string_view, int) { longjmp(stop_jump, 1); }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  char pattern[] = "/tmp/article-quote-fuzz-XXXXXX";
  if (mkdtemp(pattern) == nullptr) abort();
  root = pattern;
  atexit(RemoveRoot);
  mkdir((root + "/etc").c_str(), 0700);
  mkdir((root + "/tmp").c_str(), 0700);
  const std::string settings =
      "define Hostname mypc\r\ndefine Domainname mydom\r\n";
  WriteBytes(root + "/etc/NETWORK.DEF",
             reinterpret_cast<const uint8_t*>(settings.data()),
             settings.size());
  setenv("MORVANE_ROOT", root.c_str(), 1);
  setenv("ETC", "\\etc", 1);
  setenv("TMP", "\\tmp", 1);
  setenv("USER", "taro", 1);
  setenv("MORVANE_CONSOLE", "sjis", 1);
  unsetenv("HOME");
  // The quote prompt finds the end of the input; what is shown is judged.
  screen_file = root + "/screen";
  if (freopen("/dev/null", "r", stdin) == nullptr) abort();
  if (freopen(screen_file.c_str(), "w", stdout) == nullptr) abort();
  DosStart(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteBytes(root + "/art.txt", data, size);
  if (setjmp(stop_jump) == 0) {
    ArticleState article;
    OpenReadOrStop(article_file, "\\art.txt");
    CreateWorkOrStop(compose_file, WorkFileName());
    std::string line;
    while (DosReadLine(article_file, line, kArticleLine))
      ReadArticleLine(article, compose_file, line);
    DosWriteLine(compose_file, "");
  }
  (void)DosClose(article_file);
  (void)DosClose(compose_file);
  DosFlushOutput();
  JudgeLines(ReadBytes(DosHostPath(WorkFileName())), "\r\n");
  JudgeLines(ReadBytes(screen_file), "\n");
  if (freopen(screen_file.c_str(), "w", stdout) == nullptr) abort();
  return 0;
}
