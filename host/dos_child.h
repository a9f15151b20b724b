// Child processes with a time limit: commands fed and read through
// pipes, their process group killed when their deadline passes.
#ifndef MORVANE_HOST_DOS_CHILD_H_
#define MORVANE_HOST_DOS_CHILD_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---- Child processes with a time limit -------------------------------------
// The mail and news commands of the queue runner (host/child.cc): started
// without a shell from an argument vector, in a process group of their own,
// with their standard input a pipe the caller writes and their standard
// output a pipe the caller reads, or else sent to standard error. The caller
// gives a child a deadline and moves it on as the child goes on; when it
// passes, the whole group is killed before the child's input is closed, so a
// child that hangs never takes half of what it was given. The host keeps a
// read end of the input pipe of its own, never read: a child that ends
// without reading is seen while it is being fed, and what it left unread is
// counted once it has ended. While a child runs, an interrupt, quit, hang-up
// or terminate signal kills its group before the program ends that way, and
// (on Linux) a child is killed when the program dies. Up to kDosChildren
// children run at once.

inline constexpr int kDosChildren = 8;

// A running child; changed only through the procedures below.
struct DosChild {
  int pid = -1;
  int input = -1;   // the write end of its standard input
  int unread = -1;  // a read end of that pipe, never read
  int output = -1;  // the read end of its standard output, when piped
  int ended = -1;   // readable once the child has ended, where the host
                    // can tell so
  double deadline = 0;
  std::string error;  // the system's words for the last failure
};

enum class DosChildOutput { kToErrorStream, kPiped };

// What a step with a child came to.
enum class DosChildStep {
  kDone,    // all was given, or some output came
  kEnded,   // the child ended (or closed its output) first
  kTimeUp,  // the deadline passed: the group was killed
  kFailed,  // the host refused: child.error says why, the child is stopped
};

// Starts the program (a host path) with the arguments, its deadline seconds
// from now. False, with child.error, when it cannot be started; no child
// runs then. Standard output is flushed first.
[[nodiscard]] bool DosStartChild(DosChild& child, const std::string& program,
                                 const std::vector<std::string>& args,
                                 DosChildOutput output, double seconds);
// The child's deadline becomes seconds from now.
void DosSetChildTime(DosChild& child, double seconds);
// Gives the bytes to the child's standard input. While it waits for room,
// what a piped output brings is added to output when one is given.
[[nodiscard]] DosChildStep DosFeedChild(DosChild& child, std::string_view bytes,
                                        std::string* output = nullptr);
// REQUIRES: the child's output is piped. Waits until the child writes and
// adds what came to output: kDone once something came, kEnded at the end of
// its output.
[[nodiscard]] DosChildStep DosReadChild(DosChild& child, std::string& output);
// The same without waiting: adds what the child has written by now (maybe
// nothing) and gives kDone, or kEnded at the end of its output.
[[nodiscard]] DosChildStep DosReadChildNow(DosChild& child,
                                           std::string& output);

// Closes the child's input: it has been given all. The child runs on.
void DosCloseChildInput(DosChild& child);
// True when the child has ended (or none runs); it is not waited for.
[[nodiscard]] bool DosChildHasEnded(const DosChild& child);

// How a child ended.
struct DosChildEnd {
  bool exited = false;  // by exit, with code
  int code = -1;
  int signal = 0;        // else the signal that ended it; neither when the
                         // host cannot tell how it ended
  bool time_up = false;  // killed at its deadline
  uint64_t unread = 0;   // bytes it left in its input
};
// Closes the child's input and output and waits for it until its deadline,
// when its group is killed. The child is gone afterwards.
DosChildEnd DosFinishChild(DosChild& child);
// Kills the child's group at once, before its input is closed, and waits for
// it; nothing when no child runs.
void DosStopChild(DosChild& child);

#endif  // MORVANE_HOST_DOS_CHILD_H_
