// The state of one run of the queue runner and the procedures its parts
// share: the lines it says, and the settling of each claimed pair (removed,
// given back or set aside, deliver/claim.h) with the line that says so.
//
// A pair's line is written through before the pair leaves the queue, and
// an ending signal that comes while a pair is settled ends the run once
// its line is out and its files are where the line says.
#ifndef MORVANE_DELIVER_RUN_H_
#define MORVANE_DELIVER_RUN_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "deliver/claim.h"
#include "deliver/news_batch.h"
#include "deliver/nntp.h"
#include "deliver/route.h"
#include "deliver/smtp.h"

// A pair claimed and not yet settled: in a news batch, or offered to the
// mail conversation or the news feed under its ticket.
struct Pending {
  Claim claim;
  Plan plan;
  size_t ticket = 0;
};

// A batch of articles for rnews with its pairs.
struct Batch {
  NewsBatch news;
  std::vector<Pending> pairs;
  bool ended = false;  // rnews has ended and why says how
  std::string why;
  size_t settled = 0;  // pairs settled so far, once it has ended
};

// Claims a run holds outside its news batches and its news feed: the pair
// it has just claimed and the mails offered in the conversation and not
// yet settled (a few: a mail's group goes once the one before has its
// message).
constexpr int kOtherClaims = 8;

struct Progress {
  bool on = false;
  bool shown = false;
  double next = 0;  // steady seconds
  size_t met = 0;   // numbers of the queue looked at
  size_t numbers = 0;
};

// How the run's mail and articles go, found by the first of each: in the
// conversation or the feed (which, once it has ended, keeps what comes
// after), or else each mail in a call of its own, each article kept.
enum class Way { kUntried, kTogether, kApart };

struct RunState {
  RouteRules rules;
  bool look_only = false;  // -n
  bool batch = true;       // deliver.batch
  int seconds = 120;       // deliver.timeLimit
  std::string news_host;   // deliver.newsServer
  int news_port = 119;
  std::string queue;
  int handed = 0;
  int kept = 0;     // kept, and refused but not set aside
  int refused = 0;  // set aside: refused for good
  Progress progress;
  // The batch being filled, and the one before it, which its rnews still
  // takes or whose pairs are still being settled: the removals of one
  // batch go on while rnews takes the next.
  Batch filling, ending;
  Way mail_way = Way::kUntried;
  Conversation talk;
  std::vector<Pending> mails;  // offered in the conversation
  Way news_way = Way::kUntried;
  NewsFeed feed;
  std::vector<Pending> articles;  // offered to the feed
  size_t next_ticket = 0;
};

// Says the line, written through; a progress line shown stays below the
// lines said.
void Report(RunState& run, std::string_view line);
// Shows how far the run got, when it is time to.
void ShowProgress(RunState& run);
// Clears the progress line, when one was shown.
void EndProgress(RunState& run);

// The claimed pair was handed on (why empty) or not (why says so, naming
// where): it is removed or given back, and the line says which.
void Settle(RunState& run, Claim& claim, const Plan& plan, std::string why);
// The claimed pair was handed on, but the receiver had it already (why
// says so): it is removed, and the line says so.
void SettleHadIt(RunState& run, Claim& claim, const Plan& plan,
                 const std::string& why);
// The claimed pair was refused for good (why says so, naming where): it
// is set aside, and the line says where.
void SettleRefused(RunState& run, Claim& claim, const Plan& plan,
                   const std::string& why);
// The articles: to the news feed, or to the rnews batches.
void HandArticle(RunState& run, Claim& claim, Plan& plan);
// Settles what the feed and the batches have settled meanwhile.
void PollNews(RunState& run);
// Ends the feed and the batches and settles their pairs.
void EndNews(RunState& run);

#endif  // MORVANE_DELIVER_RUN_H_
