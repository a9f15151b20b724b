// The queue runner: hands every complete pair of the mail queue to the
// host's mail and news system, in number order, and removes a pair only
// once it was handed on.
//
// Where a pair goes is read from its envelope: mail to the news user
// (Velmoran.newsUser in the local mail domain) is an article, unwrapped
// from its "N" lines and fed to the news server deliver.newsServer over
// NNTP (deliver/nntp.h), or with deliver.news "rnews" given to the
// deliver.rnews command; mail to a request user (kelto.DownUserfile,
// kelto.UpUserfile) is appended to that user's mailbox SpoolDir "\mail\"
// USER ".txt" unless deliver.requestMail says "sendmail"; all other mail
// goes to the deliver.sendmail command as "-i -f SENDER -- RECIPIENT" (no
// "-f" for an empty sender), the message on its standard input. A command
// gets deliver.timeLimit seconds, and a hand-over counts only when the
// command read the whole message and exited with code 0; an article
// counts when the news server answered that it took it or has it.
//
// A pair is claimed under the queue lock, which every writer of the queue
// takes too, and handed on without it (deliver/claim.h): writers wait at
// most for one claim, never for a command, and two runners never hand one
// pair on twice. A pair handed on is removed, N.txt first, once its line
// is out; a failed hand-over leaves it for the next run, with a line that
// says which pair and why; a pair refused for good, and a lone N.txt that
// no writer holds, are set aside (deliver/claim.h). A lone N.wrk, a queue
// file that is not a regular file, and a pair whose envelope or article is
// malformed are left alone and reported.
#ifndef MORVANE_DELIVER_DELIVER_H_
#define MORVANE_DELIVER_DELIVER_H_

#include <string>

inline constexpr char kDeliverVersion[] = "0.1.0";

struct DeliverOptions {
  bool look_only = false;  // -n: say what would be handed on, hand nothing
};

// Parses the options: -n; -v and -? print the version and the usage line
// on standard output and end the program with exit code 0. Any other
// option or argument prints what is wrong and the usage line on standard
// error and ends the program with exit code 2, before anything is done.
[[nodiscard]] DeliverOptions ParseDeliverOptions(int argc, char** argv);

// Runs the queue once. Returns the exit code: 0 when every pair met was
// handed on (or, with -n, would be), 1 when a pair was kept or refused
// for good; a lone N.txt set aside does not count.
[[nodiscard]] int RunDeliver(const DeliverOptions& options);

#endif  // MORVANE_DELIVER_DELIVER_H_
