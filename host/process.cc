// The process services of host.h: the start, argument zero, the one way out
// and the run-time error, and the work done at the end.

#include <pwd.h>
#include <signal.h>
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
#include "host/end_signals.h"
#include "host/host.h"
#include "host/posix.h"
#include "host/whole_files.h"

namespace {

std::string program_path;
void (*run_error_reporter)(int) = nullptr;
std::vector<void (*)()> exit_work;

// The last word; the handler of the ending signals keeps its own copy.
std::string last_word;

// Holds of the ending signals, and the mask the first one found.
int holds = 0;
sigset_t mask_before_hold;

}  // namespace

void DosStart(int argc, char** argv) {
  program_path = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  static char out_buffer[64 * 1024];
  setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
  host_detail::StartConsole();
  std::set_new_handler([] { DosRunError(kRunErrorHeap); });
  host_detail::TakeEndReason();  // for the whole run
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
  // From here the end is this one: an ending signal waits for the exit, so
  // the lock is undone and the last word said once.
  DosHoldEnd();
  host_detail::EndFileWork();
  host_detail::UndoAtExit();
  host_detail::EndConsole();
  if (!last_word.empty()) {
    fflush(stdout);
    (void)host_detail::WriteAll(STDERR_FILENO, last_word.data(),
                                last_word.size());
  }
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

void DosSayAtEnd(std::string_view line) {
  DosHoldEnd();
  last_word = line.empty() ? "" : std::string(line) + "\n";
  host_detail::NoteLastWord(last_word);
  DosReleaseEnd();
}

std::string DosAbsoluteHostPath(std::string_view name) {
  std::string path = DosHostPath(name);
  if (!path.empty() && path[0] == '/') return path;
  std::string here(4096, '\0');
  if (getcwd(here.data(), here.size()) == nullptr) return path;
  here.resize(std::char_traits<char>::length(here.c_str()));
  if (path.rfind("./", 0) == 0) path.erase(0, 2);
  return here + (here.back() == '/' ? "" : "/") + path;
}

void DosHoldEnd() {
  if (holds++ == 0) host_detail::HoldEndSignals(mask_before_hold);
}

void DosReleaseEnd() {
  if (holds == 0 || --holds > 0) return;
  host_detail::ReleaseEndSignals(mask_before_hold);
}

void DosAtExit(void (*work)()) {
  if (std::find(exit_work.begin(), exit_work.end(), work) == exit_work.end())
    exit_work.push_back(work);
}
