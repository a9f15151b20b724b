// The one owner of the ending signals: a count of reasons to guard them,
// the handler, what it undoes and says, and the program's own actions it
// puts back.

#include "host/end_signals.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "host/dos_child.h"
#include "host/dot_lock.h"

namespace {

// The signals that end the program and can be caught.
constexpr int kEndSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM,
                               SIGPIPE, SIGALRM, SIGUSR1,   SIGUSR2,
                               SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};
struct sigaction saved_actions[std::size(kEndSignals)];
bool guarded[std::size(kEndSignals)];
int reasons = 0;

// The process groups of the children that run now. Plain storage that the
// handler reads.
volatile sig_atomic_t child_groups[kDosChildren];
// The program being waited for, which shares this one's process group.
volatile sig_atomic_t waited_child = 0;

// The host paths to remove, and the last word: plain storage, changed only
// while the ending signals are held.
constexpr int kEndFiles = 32;
constexpr size_t kEndPath = 4096;
char end_files[kEndFiles][kEndPath];
bool end_file_used[kEndFiles];
char last_word[kEndPath + 256];
size_t last_word_size = 0;

void EndSignalSet(sigset_t& set) {
  sigemptyset(&set);
  for (int number : kEndSignals) sigaddset(&set, number);
}

// Async-signal-safe: kill, the lock's undoing, unlink, write, sigaction
// and raise.
void OnEndSignal(int number) {
  for (int i = 0; i < kDosChildren; ++i)
    if (child_groups[i] > 0) kill(-child_groups[i], SIGKILL);
  if (waited_child > 0 && (number == SIGHUP || number == SIGTERM))
    kill(waited_child, number);
  host_detail::UndoAtExit();
  for (int i = 0; i < kEndFiles; ++i)
    if (end_file_used[i]) unlink(end_files[i]);
  for (size_t done = 0; done < last_word_size;) {
    const ssize_t wrote =
        write(STDERR_FILENO, last_word + done, last_word_size - done);
    if (wrote <= 0) break;
    done += static_cast<size_t>(wrote);
  }
  // The program's own action for the signal, which ends it once this
  // handler returns.
  for (size_t i = 0; i < std::size(kEndSignals); ++i)
    if (kEndSignals[i] == number) sigaction(number, &saved_actions[i], nullptr);
  raise(number);
}

}  // namespace

namespace host_detail {

void TakeEndReason() {
  if (reasons++ > 0) return;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnEndSignal;
  EndSignalSet(action.sa_mask);
  for (size_t i = 0; i < std::size(kEndSignals); ++i) {
    struct sigaction old;
    guarded[i] = false;
    if (sigaction(kEndSignals[i], nullptr, &old) != 0) continue;
    if ((old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler == SIG_IGN) continue;
    saved_actions[i] = old;
    guarded[i] = sigaction(kEndSignals[i], &action, nullptr) == 0;
  }
}

void DropEndReason() {
  if (reasons == 0 || --reasons > 0) return;
  for (size_t i = 0; i < std::size(kEndSignals); ++i) {
    if (guarded[i]) sigaction(kEndSignals[i], &saved_actions[i], nullptr);
    guarded[i] = false;
  }
}

void HoldEndSignals(sigset_t& old) {
  sigset_t set;
  EndSignalSet(set);
  sigprocmask(SIG_BLOCK, &set, &old);
}

void ReleaseEndSignals(const sigset_t& old) {
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

void ChildSignalMask(sigset_t& mask) {
  sigprocmask(SIG_SETMASK, nullptr, &mask);
  for (int number : kEndSignals) sigdelset(&mask, number);
}

void DefaultEndSignals() {
  for (size_t i = 0; i < std::size(kEndSignals); ++i)
    if (guarded[i]) signal(kEndSignals[i], SIG_DFL);
}

bool NoteChildGroup(int pid) {
  for (int i = 0; i < kDosChildren; ++i)
    if (child_groups[i] == 0) {
      child_groups[i] = pid;
      return true;
    }
  return false;
}

void ForgetChildGroup(int pid) {
  for (int i = 0; i < kDosChildren; ++i)
    if (child_groups[i] == pid) child_groups[i] = 0;
}

void NoteWaitedChild(int pid) { waited_child = pid; }

bool NoteEndFile(const std::string& path) {
  if (path.size() >= kEndPath) return false;
  for (int i = 0; i < kEndFiles; ++i)
    if (end_file_used[i] && path == end_files[i]) return true;
  for (int i = 0; i < kEndFiles; ++i)
    if (!end_file_used[i]) {
      std::memcpy(end_files[i], path.c_str(), path.size() + 1);
      end_file_used[i] = true;
      return true;
    }
  return false;
}

void ForgetEndFile(const std::string& path) {
  for (int i = 0; i < kEndFiles; ++i)
    if (end_file_used[i] && path == end_files[i]) end_file_used[i] = false;
}

void NoteLastWord(const std::string& text) {
  last_word_size = std::min(text.size(), sizeof last_word);
  std::memcpy(last_word, text.data(), last_word_size);
}

void IgnoreBrokenPipes() {
  signal(SIGPIPE, SIG_IGN);
  for (size_t i = 0; i < std::size(kEndSignals); ++i)
    if (kEndSignals[i] == SIGPIPE && guarded[i]) {
      // What the last reason puts back is the ignoring too.
      guarded[i] = false;
      std::memset(&saved_actions[i], 0, sizeof saved_actions[i]);
    }
}

}  // namespace host_detail
