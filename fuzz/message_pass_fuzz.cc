// libFuzzer target: the message pass over a mailbox of any bytes, in a
// scratch spool. Build as fuzz/CMakeLists.txt says, then run:
//   /tmp/build-fuzz/fuzz/message_pass_fuzz -max_len=4096 -jobs=1
//
// Every input is written as the mailbox. The pass takes every mailbox (a
// mail whose header cannot be decoded is set aside, never a reason to
// stop), which must then be its backup, and the same take stopped after any
// number of bytes must be finished to the same message file. The message
// file holds no control byte but the CR LF that ends each line. A decode that
// stopped the program would end the process, which the fuzzer reports.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/text.h"
#include "fuzz/fuzz_support.h"
#include "host/host.h"
#include "scriptgen/generator.h"
#include "scriptgen/script.h"
#include "scriptgen/take.h"

namespace {

std::string root;

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  char pattern[] = "/tmp/message-pass-fuzz-XXXXXX";
  root = mkdtemp(pattern);
  mkdir((root + "/etc").c_str(), 0700);
  mkdir((root + "/post").c_str(), 0700);
  mkdir((root + "/tmp").c_str(), 0700);
  WriteBytes(root + "/etc/NETWORK.DEF", nullptr, 0);
  setenv("MORVANE_ROOT", root.c_str(), 1);
  setenv("ETC", "\\etc", 1);
  setenv("POST", "\\post", 1);
  setenv("TMP", "\\tmp", 1);
  DosStart(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string box = root + "/box.txt";
  const std::string messages = root + "/post/morvane.mes";
  unlink(messages.c_str());
  unlink((root + "/box.BAK").c_str());
  WriteBytes(box, data, size);

  (void)ScanMessages("\\box.txt");
  if (Exists(box) || !Exists(root + "/box.BAK")) abort();
  if (Exists(root + "/box.TAK") || Exists(root + "/morvane.tak")) abort();
  const std::string written = ReadBytes(messages);
  // No byte of the mailbox makes a line of its own or a control sequence:
  // the only control bytes written are the CR LF of each line.
  JudgeLines(written, "\r\n");

  // The same take stopped after any number of bytes of the message file is
  // finished by the next run to the same bytes.
  const size_t cut = written.empty() ? 0 : size % (written.size() + 1);
  rename((root + "/box.BAK").c_str(), (root + "/box.TAK").c_str());
  WriteBytes(messages, reinterpret_cast<const uint8_t*>(written.data()), cut);
  const std::string record = "Mes\r\n\\box.txt\r\n0 \\post\\morvane.mes\r\n";
  WriteBytes(root + "/morvane.tak",
             reinterpret_cast<const uint8_t*>(record.data()), record.size());
  (void)FinishStoppedTake(kGeneratorPasses);
  if (ReadBytes(messages) != written) abort();
  if (Exists(root + "/box.TAK") || Exists(root + "/morvane.tak")) abort();
  return 0;
}
