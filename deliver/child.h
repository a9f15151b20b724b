// A mail or news command run for queue pairs: started without a shell from
// an argument vector, fed on its standard input through a pipe, bounded in
// time (host/host.h, child processes with a time limit).
//
// Its standard output goes to standard error (the runner's own lines stay
// on standard output). A hand-over succeeded only when the child took all
// it was given and exited with code 0: what it left in the pipe when it
// ended is counted, and a child that ends without reading is found while
// the runner still feeds it. A command given one pair has deliver.timeLimit
// seconds for all of it; one given a batch has them for each step (every
// article taken, and its end after the last).
#ifndef MORVANE_DELIVER_CHILD_H_
#define MORVANE_DELIVER_CHILD_H_

#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

struct ChildRun {
  DosChild child;
  int seconds = 0;               // the time it may take
  bool renew = false;            // the time counts again from every step
  std::string what = "message";  // what it is given, for messages
  std::string failure;  // why the hand-over failed; empty while it goes well
};

// The host path of a command setting: a name with a "/" (which the setting
// holds as "\") is the program's host path, not under MORVANE_ROOT; a bare
// name is the first executable of that name along PATH. Empty when there is
// no such program.
[[nodiscard]] std::string CommandPath(std::string_view command);

// Starts the program (a host path) with the arguments, bounded by seconds
// from now (and, when renew, from every later step). On failure run.failure
// says why and no child runs.
void StartChild(ChildRun& run, const std::string& program,
                const std::vector<std::string>& args, int seconds,
                bool renew = false);
// Gives the bytes to the child's standard input; false (run.failure set)
// when the child stopped reading or its time is up.
bool FeedChild(ChildRun& run, std::string_view bytes);
// Closes the child's input and waits for it until its deadline. Returns an
// empty text when it exited with code 0 and left nothing it was given
// unread, else why not.
[[nodiscard]] std::string FinishChild(ChildRun& run);
// Stops the child at once, before its input is closed.
void StopChild(ChildRun& run);

// "did not finish within SECONDS seconds and was stopped".
[[nodiscard]] std::string TimeUpText(int seconds);

#endif  // MORVANE_DELIVER_CHILD_H_
