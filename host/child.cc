// Child processes with a time limit: argument vectors, pipes for their
// standard input and output, a deadline on their whole process group.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cstring>

#include "host/end_signals.h"
#include "host/host.h"
#include "host/posix.h"

namespace {

int running_count = 0;
struct sigaction saved_child_action;  // the program's own, for SIGCHLD

// The first child that runs is a reason to guard the ending signals, which
// then kill the groups of the children that run; the last one that ends
// drops it.
void NoteRunning(int pid) {
  if (running_count++ == 0) {
    host_detail::IgnoreBrokenPipes();
    // An ignored SIGCHLD would let the host reap the children itself, and
    // how they ended would be lost.
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(SIGCHLD, &action, &saved_child_action);
    host_detail::TakeEndReason();
  }
  host_detail::NoteChildGroup(pid);
}

void NoteGone(int pid) {
  host_detail::ForgetChildGroup(pid);
  if (--running_count == 0) {
    host_detail::DropEndReason();
    sigaction(SIGCHLD, &saved_child_action, nullptr);
  }
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// A descriptor that becomes readable when the child ends, or -1 where the
// host has none (the child is then looked at a few times a second).
int EndDescriptor(int pid) {
#ifdef SYS_pidfd_open
  long fd = syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#endif
  (void)pid;
  return -1;
}

// True when the child has ended; it is left to be reaped.
bool HasEnded(const DosChild& child) {
  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  return waitid(P_PID, static_cast<id_t>(child.pid), &info,
                WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == child.pid;
}

// Waits for the child; true with its status when it was reaped here.
bool Reap(int pid, int& status) {
  pid_t done;
  while ((done = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  return done == pid;
}

// Kills the group and reaps the child; the descriptors stay.
void KillAndReap(DosChild& child) {
  if (child.pid <= 0) return;
  kill(-child.pid, SIGKILL);
  int status;
  (void)Reap(child.pid, status);
  NoteGone(child.pid);
  child.pid = -1;
}

void CloseAll(DosChild& child) {
  CloseFd(child.input);
  CloseFd(child.unread);
  CloseFd(child.output);
  CloseFd(child.ended);
}

// Milliseconds to wait in one poll: until the deadline, and no more than a
// fifth of a second where the end of the child cannot be waited for.
int PollMillis(const DosChild& child) {
  double left = child.deadline - DosSteadySeconds();
  if (left <= 0) return 0;
  if (child.ended < 0) left = std::min(left, 0.2);
  return static_cast<int>(std::min(left, 3600.0) * 1000) + 1;
}

// Reads what the piped output holds now into output; false at its end or
// on a failure (errno then set, 0 at the end).
bool DrainOutput(DosChild& child, std::string& output, bool& some) {
  char block[16 * 1024];
  for (;;) {
    ssize_t got = read(child.output, block, sizeof block);
    if (got > 0) {
      output.append(block, static_cast<size_t>(got));
      some = true;
      if (static_cast<size_t>(got) < sizeof block) return true;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return true;
    if (got == 0) errno = 0;
    return false;
  }
}

DosChildStep TimeUp(DosChild& child) {
  KillAndReap(child);
  return DosChildStep::kTimeUp;
}

DosChildStep Failed(DosChild& child, int error) {
  child.error = host_detail::ErrorText(error);
  KillAndReap(child);
  return DosChildStep::kFailed;
}

}  // namespace

bool DosStartChild(DosChild& child, const std::string& program,
                   const std::vector<std::string>& args, DosChildOutput output,
                   double seconds) {
  child = DosChild{};
  if (running_count >= kDosChildren) {
    child.error = host_detail::ErrorText(EAGAIN);
    return false;
  }
  std::vector<std::string> words;
  words.push_back(program);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int input[2] = {-1, -1}, out[2] = {-1, -1}, report[2] = {-1, -1};
  auto close_pipes = [&] {
    for (int* fd :
         {&input[0], &input[1], &out[0], &out[1], &report[0], &report[1]})
      CloseFd(*fd);
  };
  if (pipe2(input, O_CLOEXEC) != 0 ||
      (output == DosChildOutput::kPiped && pipe2(out, O_CLOEXEC) != 0) ||
      pipe2(report, O_CLOEXEC) != 0) {
    child.error = host_detail::ErrorText(errno);
    close_pipes();
    return false;
  }
  DosFlushOutput();
  // Held back until the child's group is known, so that a signal now kills
  // it too.
  sigset_t before;
  host_detail::HoldEndSignals(before);
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
#ifdef __linux__
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
#endif
    host_detail::DefaultEndSignals();
    for (int number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT})
      signal(number, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int to = output == DosChildOutput::kPiped ? out[1] : 2;
    if (dup2(input[0], 0) < 0 || dup2(to, 1) < 0) _exit(127);
    execv(argv[0], argv.data());
    int error = errno;
    ssize_t put = write(report[1], &error, sizeof error);
    (void)put;
    _exit(127);
  }
  const int fork_error = errno;
  CloseFd(report[1]);
  CloseFd(out[1]);
  if (pid < 0) {
    host_detail::ReleaseEndSignals(before);
    child.error = host_detail::ErrorText(fork_error);
    close_pipes();
    return false;
  }
  setpgid(pid, pid);
  NoteRunning(pid);
  host_detail::ReleaseEndSignals(before);
  int error = 0;
  ssize_t got;
  while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  CloseFd(report[0]);
  child.pid = pid;
  if (got == static_cast<ssize_t>(sizeof error)) {
    child.error = host_detail::ErrorText(error);
    int status;
    (void)Reap(pid, status);
    NoteGone(pid);
    child.pid = -1;
    close_pipes();
    return false;
  }
  fcntl(input[1], F_SETFL, fcntl(input[1], F_GETFL) | O_NONBLOCK);
  child.input = input[1];
  child.unread = input[0];  // kept: a child that ends early gives no EPIPE
  if (output == DosChildOutput::kPiped) {
    fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);
    child.output = out[0];
  }
  child.ended = EndDescriptor(pid);
  DosSetChildTime(child, seconds);
  return true;
}

void DosSetChildTime(DosChild& child, double seconds) {
  child.deadline = DosSteadySeconds() + seconds;
}

DosChildStep DosFeedChild(DosChild& child, std::string_view bytes,
                          std::string* output) {
  if (child.pid < 0 || child.input < 0) return DosChildStep::kEnded;
  while (!bytes.empty()) {
    ssize_t put = write(child.input, bytes.data(), bytes.size());
    if (put > 0) {
      bytes.remove_prefix(static_cast<size_t>(put));
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno != EAGAIN) return Failed(child, errno);
    // The pipe is full: the child reads on, writes, has ended or hangs.
    if (HasEnded(child)) return DosChildStep::kEnded;
    if (DosSteadySeconds() >= child.deadline) return TimeUp(child);
    pollfd wanted[3];
    nfds_t count = 0;
    wanted[count++] = {child.input, POLLOUT, 0};
    const bool reading = output != nullptr && child.output >= 0;
    if (reading) wanted[count++] = {child.output, POLLIN, 0};
    if (child.ended >= 0) wanted[count++] = {child.ended, POLLIN, 0};
    if (poll(wanted, count, PollMillis(child)) < 0 && errno != EINTR)
      return Failed(child, errno);
    if (reading && (wanted[1].revents & (POLLIN | POLLHUP)) != 0) {
      bool some = false;
      if (!DrainOutput(child, *output, some)) {
        if (errno != 0) return Failed(child, errno);
        CloseFd(child.output);
      }
    }
  }
  return DosChildStep::kDone;
}

DosChildStep DosReadChild(DosChild& child, std::string& output) {
  if (child.pid < 0 || child.output < 0) return DosChildStep::kEnded;
  for (;;) {
    bool some = false;
    if (!DrainOutput(child, output, some)) {
      if (errno != 0) return Failed(child, errno);
      CloseFd(child.output);
      return some ? DosChildStep::kDone : DosChildStep::kEnded;
    }
    if (some) return DosChildStep::kDone;
    if (DosSteadySeconds() >= child.deadline) return TimeUp(child);
    pollfd wanted{child.output, POLLIN, 0};
    if (poll(&wanted, 1, PollMillis(child)) < 0 && errno != EINTR)
      return Failed(child, errno);
  }
}

void DosCloseChildInput(DosChild& child) { CloseFd(child.input); }

bool DosChildHasEnded(const DosChild& child) {
  return child.pid < 0 || HasEnded(child);
}

DosChildStep DosReadChildNow(DosChild& child, std::string& output) {
  if (child.pid < 0 || child.output < 0) return DosChildStep::kEnded;
  bool some = false;
  if (DrainOutput(child, output, some)) return DosChildStep::kDone;
  if (errno != 0) return Failed(child, errno);
  CloseFd(child.output);
  return some ? DosChildStep::kDone : DosChildStep::kEnded;
}

DosChildEnd DosFinishChild(DosChild& child) {
  DosChildEnd end;
  CloseFd(child.input);
  CloseFd(child.output);
  if (child.pid < 0) {
    CloseAll(child);
    return end;
  }
  int status = 0;
  bool reaped = false;  // else it ended in a way no one can tell
  int tries = 0;
  for (;;) {
    pid_t done = waitpid(child.pid, &status, WNOHANG);
    if (done == child.pid) {
      reaped = true;
      break;
    }
    if (done < 0 && errno != EINTR) break;
    if (DosSteadySeconds() >= child.deadline) {
      kill(-child.pid, SIGKILL);
      reaped = Reap(child.pid, status);
      end.time_up = true;
      break;
    }
    if (child.ended >= 0) {
      pollfd wanted{child.ended, POLLIN, 0};
      (void)poll(&wanted, 1, PollMillis(child));
    } else {
      DosPauseBeforeRetry(tries);
    }
  }
  NoteGone(child.pid);
  child.pid = -1;
  int left = 0;
  if (child.unread >= 0 && ioctl(child.unread, FIONREAD, &left) == 0 &&
      left > 0)
    end.unread = static_cast<uint64_t>(left);
  CloseAll(child);
  if (!reaped) return end;
  if (WIFEXITED(status)) {
    end.exited = true;
    end.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    end.signal = WTERMSIG(status);
  }
  return end;
}

void DosStopChild(DosChild& child) {
  KillAndReap(child);
  CloseAll(child);
}
