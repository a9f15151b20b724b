// The queue runner: hands every complete pair of the mail queue to the
// host's mail and news system, in number order, and removes a pair only
// once it was handed on.
//
// Where a pair goes is read from its envelope: mail to the news user
// (Velmoran.newsUser in the local mail domain) is an article, unwrapped
// from its "N" lines and given to the deliver.rnews command; mail to a
// request user (kelto.DownUserfile, kelto.UpUserfile) is appended to that
// user's mailbox SpoolDir "\mail\" USER ".txt" unless deliver.requestMail
// says "sendmail"; all other mail goes to the deliver.sendmail command as
// "-i -f SENDER -- RECIPIENT" (no "-f" for an empty sender), the message
// on its standard input. A command gets deliver.timeLimit seconds.
//
// Each pair is handed on under the queue lock, which every writer of the
// queue takes too, so two runners never hand one pair on twice and no pair
// is seen half written. A pair is removed, N.wrk first, only after its
// command exited with code 0 or its mail is in the mailbox and on the disk;
// a failed hand-over leaves it for the next run, with a line that says
// which pair and why. A lone N.wrk or N.txt, and a pair whose envelope or
// article is malformed, are left alone and reported.
#ifndef MORVANE_DELIVER_DELIVER_H_
#define MORVANE_DELIVER_DELIVER_H_

inline constexpr char kDeliverVersion[] = "0.1.0";

// Parses the options (-v, and -? or any other for the usage line, both
// ending the program with exit code 0).
void ParseDeliverOptions(int argc, char** argv);

// Runs the queue once. Returns the exit code: 0 when every pair met was
// handed on, 1 when a pair was kept.
[[nodiscard]] int RunDeliver();

#endif  // MORVANE_DELIVER_DELIVER_H_
