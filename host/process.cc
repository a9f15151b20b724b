// The process services of host.h: the start, argument zero, the one way out
// and the run-time error, and the work done at the end.

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "host/console.h"
#include "host/dot_lock.h"
#include "host/host.h"
#include "host/whole_files.h"

namespace {

std::string program_path;
void (*run_error_reporter)(int) = nullptr;
std::vector<void (*)()> exit_work;

}  // namespace

void DosStart(int argc, char** argv) {
  program_path = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  static char out_buffer[64 * 1024];
  setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
  host_detail::StartConsole();
  std::set_new_handler([] { DosRunError(kRunErrorHeap); });
}

std::string_view DosProgramPath() { return program_path; }

std::string DosLoginName() {
  std::vector<char> buffer(1024);
  for (;;) {
    struct passwd entry;
    struct passwd* found = nullptr;
    const int error =
        getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr || found->pw_name == nullptr) return "";
    return found->pw_name;
  }
}

void DosExit(int code) {
  fflush(stdout);
  while (!exit_work.empty()) {
    void (*work)() = exit_work.back();
    exit_work.pop_back();
    work();
  }
  host_detail::EndFileWork();
  host_detail::UndoAtExit();
  host_detail::EndConsole();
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

void DosAtExit(void (*work)()) {
  if (std::find(exit_work.begin(), exit_work.end(), work) == exit_work.end())
    exit_work.push_back(work);
}
