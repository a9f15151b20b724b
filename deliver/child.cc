// Mail and news commands as child processes of the host, with the runner's
// words for what became of them.

#include "deliver/child.h"

#include <algorithm>

namespace {

// Falls back to a fixed text when the host layer left no error, so a failure message never ends in
// nothing.
std::string Started(const ChildRun& run) {
  return run.child.error.empty() ? "did not run" : run.child.error;
}

}  // namespace

std::string TimeUpText(int seconds) {
  return "did not finish within " + std::to_string(seconds) +
         " seconds and was stopped";
}

std::string CommandPath(std::string_view command) {
  if (command.empty()) return "";
  if (command.find('\\') != std::string_view::npos ||
      command.find('/') != std::string_view::npos) {
    std::string path(command);
    // A command with either slash is tried only at that path; PATH is not searched if it fails.
    std::replace(path.begin(), path.end(), '\\', '/');
    return DosIsHostProgram(path, true) ? path : "";
  }
  std::string search = DosGetEnv("PATH");
  size_t start = 0;
  // The <= keeps an empty last entry: for "/bin:" start becomes 5, equal to the size, so "." is
  // tried before start reaches 6 and the loop ends. An empty PATH tries "." too.
  while (start <= search.size()) {
    size_t end = search.find(':', start);
    if (end == std::string::npos) end = search.size();
    std::string dir = search.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + std::string(command);
    if (DosIsHostProgram(candidate, true)) return candidate;
    start = end + 1;
  }
  return "";
}

void StartChild(ChildRun& run, const std::string& program,
                const std::vector<std::string>& args, int seconds, bool renew) {
  run.failure.clear();
  run.seconds = seconds;
  run.renew = renew;
  if (!DosStartChild(run.child, program, args, DosChildOutput::kToErrorStream,
                     seconds))
    run.failure = "cannot be started: " + Started(run);
}

bool FeedChild(ChildRun& run, std::string_view bytes) {
  // The first failure sticks: later bytes are refused and FinishChild reports that reason.
  if (!run.failure.empty()) return false;
  switch (DosFeedChild(run.child, bytes)) {
    case DosChildStep::kDone:
      // Renewed only once the child has taken all the bytes, so a stalled step still runs into its
      // limit.
      if (run.renew) DosSetChildTime(run.child, run.seconds);
      return true;
    case DosChildStep::kEnded:
      run.failure = "ended before it had read the whole " + run.what;
      break;
    case DosChildStep::kTimeUp:
      run.failure = TimeUpText(run.seconds);
      break;
    case DosChildStep::kFailed:
      run.failure = "cannot be given the " + run.what + ": " + run.child.error;
      break;
  }
  return false;
}

std::string FinishChild(ChildRun& run) {
  // The child is finished even after a failed feed; the earlier failure then outranks how it
  // ended.
  const DosChildEnd end = DosFinishChild(run.child);
  if (!run.failure.empty()) return run.failure;
  if (end.time_up) return TimeUpText(run.seconds);
  if (end.exited) {
    if (end.code != 0) return "exited with code " + std::to_string(end.code);
    // Exit code 0 is not enough: bytes left in the pipe mean the hand-over failed.
    if (end.unread > 0)
      return "exited without reading the whole " + run.what + " (" +
             std::to_string(end.unread) + " bytes were left unread)";
    return "";
  }
  if (end.signal != 0)
    return "was ended by signal " + std::to_string(end.signal);
  return "ended in an unknown way";
}

void StopChild(ChildRun& run) { DosStopChild(run.child); }
