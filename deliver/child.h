// A mail or news command run for one queue pair: started without a shell
// from an argument vector, fed the message on its standard input through a
// pipe, and bounded in time.
//
// The child runs in a process group of its own, with its standard output
// sent to standard error (the runner's own lines stay on standard output);
// when its time is up the whole group is killed before its input is closed,
// so a command that hangs never takes half a message. A child is also
// killed when the runner is interrupted, hung up or terminated while it
// runs, and (on Linux) when the runner dies. A hand-over succeeded only
// when the child took the whole message and exited with code 0: the runner
// keeps a read end of the pipe of its own, so that what the child left in
// the pipe when it ended is counted, and a child that ends without reading
// is found while the runner still feeds it.
#ifndef MORVANE_DELIVER_CHILD_H_
#define MORVANE_DELIVER_CHILD_H_

#include <string>
#include <string_view>
#include <vector>

struct ChildRun {
  std::string command;  // as the setting gave it, for messages
  int pid = -1;
  int input = -1;       // the write end of the child's standard input
  int unread = -1;      // a read end of it, never read: counts what is left
  int seconds = 0;      // the time it may take
  double deadline = 0;  // monotonic seconds
  std::string failure;  // why the hand-over failed; empty while it goes well
};

// The host path of a command setting: a name with a "/" (which the setting
// holds as "\") is the program's host path, not under MORVANE_ROOT; a bare
// name is the first executable of that name along PATH. Empty when there is
// no such program.
[[nodiscard]] std::string CommandPath(std::string_view command);

// Starts the program (a host path) with the arguments; the run is bounded
// by seconds from now. On failure run.failure says why and no child runs.
void StartChild(ChildRun& run, const std::string& program,
                const std::vector<std::string>& args, int seconds);
// Gives the bytes to the child's standard input; false (run.failure set)
// when the child stopped reading or its time is up.
bool FeedChild(ChildRun& run, std::string_view bytes);
// Closes the child's input and waits for it until its deadline. Returns an
// empty text when it exited with code 0 and left nothing of the message
// unread, else why not.
[[nodiscard]] std::string FinishChild(ChildRun& run);

#endif  // MORVANE_DELIVER_CHILD_H_
