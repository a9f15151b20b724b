// The child programs of host.h: a program started with its arguments and
// waited for, interrupt and quit left to it while it runs, a hangup or
// termination of this program passed on to it.

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "host/end_signals.h"
#include "host/host.h"
#include "host/posix.h"

// Sends out pending output, spawns the child through a PATH search and blocks until it ends. The
// parent's SIGINT and SIGQUIT actions are swapped out for that span and put back whether or not
// the spawn worked. A separate check tells whether a host path could be run.
extern char** environ;

int DosExec(std::string_view program, const std::vector<std::string>& args,
            int* exit_code) {
  if (exit_code != nullptr) *exit_code = -1;
  fflush(stdout);
  std::string file(program);
  std::vector<char*> argv;
  argv.push_back(file.data());
  std::vector<std::string> copies(args);
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // The child starts with the ending signals let through, whatever this
  // program holds back.
  sigset_t mask;
  host_detail::ChildSignalMask(mask);
  posix_spawnattr_setsigmask(&attr, &mask);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  struct sigaction ignore {
  }, old_int{}, old_quit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);

  pid_t pid;
  DosHoldEnd();  // the child is known to the handler from its start
  int error =
      posix_spawnp(&pid, file.c_str(), nullptr, &attr, argv.data(), environ);
  if (error == 0) host_detail::NoteWaitedChild(pid);
  DosReleaseEnd();
  posix_spawnattr_destroy(&attr);
  if (error == 0) {
    int status;
    int got;
    while ((got = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (got == pid && WIFEXITED(status) && exit_code != nullptr)
      *exit_code = WEXITSTATUS(status);
    host_detail::NoteWaitedChild(0);
  }
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  return host_detail::DosErrorOf(error);
}

bool DosIsHostProgram(const std::string& host_path, bool executable) {
  struct stat st;
  if (stat(host_path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return !executable || access(host_path.c_str(), X_OK) == 0;
}
