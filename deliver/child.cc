// Mail and news commands as child processes: argument vectors, a pipe for
// the message, a time bound on the whole process group.

#include "deliver/child.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cstring>
#include <ctime>

#include "host/host.h"

namespace {

// The process group of the child that runs now, killed with the runner.
volatile sig_atomic_t running_group = 0;

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction saved_actions[std::size(kEndSignals)];

void KillChildAndEnd(int signal_number) {
  if (running_group > 0) kill(-running_group, SIGKILL);
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void GuardSignals() {
  signal(SIGPIPE,
         SIG_IGN);  // a child that stops reading is an error, not an end
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = KillChildAndEnd;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kEndSignals); ++i)
    sigaction(kEndSignals[i], &action, &saved_actions[i]);
}

void RestoreSignals() {
  for (size_t i = 0; i < std::size(kEndSignals); ++i)
    sigaction(kEndSignals[i], &saved_actions[i], nullptr);
}

std::string TimeUp(const ChildRun& run) {
  return "did not finish within " + std::to_string(run.seconds) +
         " seconds and was stopped";
}

void KillGroup(ChildRun& run) {
  if (run.pid > 0) kill(-run.pid, SIGKILL);
}

// True when the child has ended; it is left to be reaped.
bool HasEnded(const ChildRun& run) {
  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  return waitid(P_PID, static_cast<id_t>(run.pid), &info,
                WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == run.pid;
}

void CloseUnread(ChildRun& run) {
  if (run.unread >= 0) close(run.unread);
  run.unread = -1;
}

// Bytes of the message still in the pipe; 0 when it cannot be told.
int LeftInPipe(const ChildRun& run) {
  int left = 0;
  if (run.unread < 0 || ioctl(run.unread, FIONREAD, &left) != 0) return 0;
  return left;
}

int Reap(int pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

std::string CommandPath(std::string_view command) {
  if (command.empty()) return "";
  if (command.find('\\') != std::string_view::npos ||
      command.find('/') != std::string_view::npos) {
    std::string path(command);
    std::replace(path.begin(), path.end(), '\\', '/');
    return DosIsHostProgram(path, true) ? path : "";
  }
  std::string search = DosGetEnv("PATH");
  size_t start = 0;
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
                const std::vector<std::string>& args, int seconds) {
  run.pid = -1;
  run.input = -1;
  run.unread = -1;
  run.failure.clear();
  run.seconds = seconds;
  std::vector<std::string> words;
  words.push_back(program);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int input[2], report[2];
  if (pipe2(input, O_CLOEXEC) != 0) {
    run.failure = std::string("cannot make a pipe: ") + std::strerror(errno);
    return;
  }
  if (pipe2(report, O_CLOEXEC) != 0) {
    run.failure = std::string("cannot make a pipe: ") + std::strerror(errno);
    close(input[0]);
    close(input[1]);
    return;
  }
  DosFlushOutput();
  GuardSignals();
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
#ifdef __linux__
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
#endif
    for (int number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT})
      signal(number, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (dup2(input[0], 0) < 0 || dup2(2, 1) < 0) _exit(127);
    execv(argv[0], argv.data());
    int error = errno;
    ssize_t put = write(report[1], &error, sizeof error);
    (void)put;
    _exit(127);
  }
  close(report[1]);
  if (pid < 0) {
    run.failure = std::string("cannot be started: ") + std::strerror(errno);
    close(input[0]);
    close(input[1]);
    close(report[0]);
    RestoreSignals();
    return;
  }
  setpgid(pid, pid);
  running_group = pid;
  int error = 0;
  ssize_t got;
  while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof error)) {
    run.failure = std::string("cannot be started: ") + std::strerror(error);
    close(input[0]);
    close(input[1]);
    Reap(pid);
    running_group = 0;
    RestoreSignals();
    return;
  }
  fcntl(input[1], F_SETFL, fcntl(input[1], F_GETFL) | O_NONBLOCK);
  run.pid = pid;
  run.input = input[1];
  run.unread = input[0];  // kept: a child that ends early gives no EPIPE
  run.deadline = DosSteadySeconds() + seconds;
}

bool FeedChild(ChildRun& run, std::string_view bytes) {
  if (run.pid < 0 || !run.failure.empty()) return false;
  while (!bytes.empty()) {
    ssize_t put = write(run.input, bytes.data(), bytes.size());
    if (put > 0) {
      bytes.remove_prefix(static_cast<size_t>(put));
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno == EAGAIN) {
      // The pipe is full: the child reads on, has ended, or hangs. It is
      // looked at a few times a second while the pipe stays full.
      if (HasEnded(run)) {
        run.failure = "ended before it had read the whole message";
        return false;
      }
      double left = run.deadline - DosSteadySeconds();
      if (left <= 0) {
        KillGroup(run);
        run.failure = TimeUp(run);
        return false;
      }
      pollfd wanted{run.input, POLLOUT, 0};
      poll(&wanted, 1, static_cast<int>(std::min(left, 0.2) * 1000) + 1);
      continue;
    }
    run.failure = errno == EPIPE
                      ? "stopped reading before the whole message was given"
                      : std::string("cannot be given the message: ") +
                            std::strerror(errno);
    return false;
  }
  return true;
}

std::string FinishChild(ChildRun& run) {
  if (run.pid < 0) {
    CloseUnread(run);
    return run.failure.empty() ? "did not run" : run.failure;
  }
  close(run.input);
  run.input = -1;
  int status = 0;
  int tries = 0;
  for (;;) {
    pid_t done = waitpid(run.pid, &status, WNOHANG);
    if (done == run.pid) break;
    if (done < 0 && errno != EINTR) break;
    if (DosSteadySeconds() > run.deadline) {
      KillGroup(run);
      status = Reap(run.pid);
      if (run.failure.empty()) run.failure = TimeUp(run);
      break;
    }
    DosPauseBeforeRetry(tries);
  }
  running_group = 0;
  RestoreSignals();
  run.pid = -1;
  const int left = LeftInPipe(run);
  CloseUnread(run);
  if (!run.failure.empty()) return run.failure;
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) != 0)
      return "exited with code " + std::to_string(WEXITSTATUS(status));
    if (left > 0)
      return "exited without reading the whole message (" +
             std::to_string(left) + " bytes were left unread)";
    return "";
  }
  if (WIFSIGNALED(status))
    return "was ended by signal " + std::to_string(WTERMSIG(status));
  return "ended in an unknown way";
}
