// The queue runner's options, the walk over the queue, and the batches and
// the conversation that take many pairs at once.

#include "deliver/deliver.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/exit_codes.h"
#include "common/options.h"
#include "common/printable.h"
#include "common/queue.h"
#include "common/stop.h"
#include "common/text.h"
#include "deliver/claim.h"
#include "deliver/news_batch.h"
#include "deliver/route.h"
#include "deliver/smtp.h"

namespace {

constexpr char kSynopsis[] = " [-n] [-v]";

// A pair claimed and not yet settled: in the news batch, or offered in the
// mail conversation under its ticket.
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

// Pairs of the ending batch settled for each article given to the next:
// the removals are spread over the next batch, which is about as long.
constexpr size_t kSettledPerArticle = 1;

// Claims a run holds outside its news batches: the pair it has just
// claimed and the mails offered in the conversation and not yet settled
// (a few: a mail's group goes once the one before has its message).
constexpr int kOtherClaims = 8;

// A long run on a terminal shows how far it got on standard error.
constexpr double kProgressAfter = 1.0;   // seconds into the run
constexpr double kProgressEvery = 0.25;  // seconds between two lines

struct Progress {
  bool on = false;
  bool shown = false;
  double next = 0;  // steady seconds
  size_t met = 0;   // numbers of the queue looked at
  size_t numbers = 0;
};

// How the run's mail goes, found by its first mail: in the conversation
// (which, once it has ended, keeps the mail that comes after), or each mail
// in a call of its own.
enum class MailWay { kUntried, kConversation, kOwnCalls };

struct RunState {
  bool request_mailboxes = true;  // deliver.requestMail
  bool look_only = false;         // -n
  bool batch = true;              // deliver.batch
  int seconds = 120;              // deliver.timeLimit
  std::string queue;
  int handed = 0;
  int kept = 0;
  Progress progress;
  // The batch being filled, and the one before it, which its rnews still
  // takes or whose pairs are still being settled: the removals of one
  // batch go on while rnews takes the next.
  Batch filling, ending;
  MailWay mail_way = MailWay::kUntried;
  Conversation talk;
  std::vector<Pending> mails;  // offered in the conversation
  size_t next_ticket = 0;
};

std::string ProgressLine(const RunState& run) {
  return ProgramLine(std::to_string(run.progress.met) + " of " +
                     std::to_string(run.progress.numbers) +
                     " pairs: " + std::to_string(run.handed) + " handed on, " +
                     std::to_string(run.kept) + " kept");
}

void ShowProgress(RunState& run) {
  Progress& progress = run.progress;
  if (!progress.on) return;
  const double now = DosSteadySeconds();
  if (now < progress.next) return;
  progress.next = now + kProgressEvery;
  progress.shown = true;
  DosShowProgress(ProgressLine(run));
}

// Says the line; a progress line shown stays below the lines said.
void Report(RunState& run, std::string_view line) {
  if (!run.progress.shown) {
    Say(line);
    return;
  }
  DosShowProgress("");
  Say(line);
  DosShowProgress(ProgressLine(run));
}

// -n: says where the pair would go. REQUIRES: the queue lock is held.
void LookAtPair(RunState& run, const Claim& claim) {
  Plan plan;
  std::string why = PlanPair(run.request_mailboxes, claim, plan);
  if (why.empty() && plan.route != Route::kMailbox &&
      CommandPath(plan.where).empty())
    why = claim.pair.number + ": " + plan.what +
          " would be kept: " + plan.where + " " + kNotFound;
  if (!why.empty()) {
    Report(run, why);
    ++run.kept;
    return;
  }
  Report(run, claim.pair.number + ": " + plan.what + " would be " +
                  Destination(plan));
  ++run.handed;
}

// The claimed pair was handed on (why empty) or not: it is removed or
// given back under the queue lock, and the line says which.
void Settle(RunState& run, Claim& claim, const Plan& plan, std::string why) {
  if (!why.empty())
    why = claim.pair.number + ": " + plan.what + " kept: " + why;
  LockQueue();
  if (why.empty()) {
    why = RemoveClaimedPair(claim);
    if (!why.empty())
      why = claim.pair.number + ": handed on, but " + why +
            ": the pair will be handed on again";
  } else {
    ReleaseClaim(claim);
  }
  UnlockQueue();
  if (!why.empty()) {
    Report(run, why);
    ++run.kept;
    return;
  }
  Report(run, claim.pair.number + ": " + plan.what + " " + Destination(plan));
  ++run.handed;
}

// Settles up to count pairs of the ending batch once its rnews has ended,
// waiting for it when wait is set; all of them when count is 0.
void SettleEnding(RunState& run, size_t count, bool wait) {
  Batch& batch = run.ending;
  if (batch.pairs.empty()) return;
  if (!batch.ended) {
    if (!wait && !BatchEnded(batch.news)) return;
    batch.why = EndBatch(batch.news);
    if (!batch.why.empty())
      batch.why = batch.pairs.front().plan.where + " " + batch.why;
    batch.ended = true;
  }
  size_t last = count == 0
                    ? batch.pairs.size()
                    : std::min(batch.pairs.size(), batch.settled + count);
  for (; batch.settled < last; ++batch.settled) {
    Pending& pending = batch.pairs[batch.settled];
    Settle(run, pending.claim, pending.plan, batch.why);
  }
  if (batch.settled == batch.pairs.size()) batch = Batch{};
}

// The batch being filled takes no more: it becomes the ending batch, once
// the one before it is settled.
void CloseFilling(RunState& run) {
  if (run.filling.pairs.empty()) return;
  SettleEnding(run, 0, true);
  CloseBatch(run.filling.news);
  std::swap(run.ending, run.filling);
}

// Adds the claimed article to the batch being filled, which is closed first
// when it has no room left for it and at once when it fails.
void BatchArticle(RunState& run, Claim& claim, Plan& plan) {
  if (!BatchHasRoom(run.filling.news, plan.article_bytes)) CloseFilling(run);
  Batch& batch = run.filling;
  if (batch.pairs.empty()) {
    batch.news.program = CommandPath(plan.where);
    if (batch.news.program.empty()) {
      Settle(run, claim, plan, plan.where + " " + kNotFound);
      return;
    }
    batch.news.seconds = run.seconds;
    // Every article of a batch holds its claim until it is settled, and
    // two batches may hold theirs beside the claims held elsewhere.
    batch.news.most = std::max(
        1, std::min(kBatchArticles, (DosClaimRoom() - kOtherClaims) / 2));
  }
  batch.pairs.push_back(Pending{std::move(claim), std::move(plan), 0});
  Pending& added = batch.pairs.back();
  const bool going = AddArticle(batch.news, added.claim.pair.txt,
                                added.plan.article_bytes, added.plan.article);
  added.plan.article = std::string();  // memory stays flat
  if (!going) CloseFilling(run);
  SettleEnding(run, kSettledPerArticle, false);
}

// Ends both batches and settles their pairs.
void EndNews(RunState& run) {
  CloseFilling(run);
  SettleEnding(run, 0, true);
}

// Settles the mails the conversation has settled.
void SettleMails(RunState& run) {
  for (const Settled& settled : run.talk.settled) {
    auto it = std::find_if(run.mails.begin(), run.mails.end(),
                           [&](const Pending& pending) {
                             return pending.ticket == settled.ticket;
                           });
    if (it == run.mails.end()) continue;
    Pending pending = std::move(*it);
    run.mails.erase(it);
    Settle(run, pending.claim, pending.plan,
           settled.why.empty() ? "" : pending.plan.where + " " + settled.why);
  }
  run.talk.settled.clear();
}

// True for a name the mail system takes after EHLO: labels of letters,
// digits and "-", joined by single dots.
bool IsHostName(std::string_view name) {
  if (name.empty() || name.front() == '.' || name.back() == '.') return false;
  char before = '.';
  for (char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       (c >= '0' && c <= '9') || c == '-';
    if (!plain && (c != '.' || before == '.')) return false;
    before = c;
  }
  return true;
}

// Starts the mail conversation for the first mail of the run; false when
// sendmail is not there or gives no conversation, the run saying why.
bool StartTalk(RunState& run, const Plan& plan) {
  const std::string path = CommandPath(plan.where);
  if (path.empty()) return false;
  std::string hello = LocalMailDomain();
  if (!IsHostName(hello)) hello = "localhost";
  std::string why;
  if (StartConversation(run.talk, path, run.seconds, hello, why)) return true;
  Report(run, plan.where + " -bs " + why + ": each mail goes to a call of " +
                  "its own");
  return false;
}

// True when the mail goes to the conversation, started for the first mail
// of the run; else each mail goes to a call of its own.
bool Talking(RunState& run, const Plan& plan) {
  if (run.mail_way == MailWay::kUntried)
    run.mail_way =
        StartTalk(run, plan) ? MailWay::kConversation : MailWay::kOwnCalls;
  return run.mail_way == MailWay::kConversation;
}

void HandPair(RunState& run, uint32_t value) {
  StartItemSettings();  // NETWORK.DEF is looked at again for this pair
  Claim claim;
  std::string why;
  LockQueue();
  const ClaimState state =
      ClaimPair(run.queue, value, run.look_only, claim, why);
  if (run.look_only) {
    if (state == ClaimState::kClaimed) LookAtPair(run, claim);
    EndLook(claim);
  }
  UnlockQueue();
  if (state == ClaimState::kLeftAlone) {
    Report(run, why);
    ++run.kept;
    return;
  }
  if (state == ClaimState::kElsewhere && run.look_only)
    Report(run, claim.pair.number + ": being handed on by another run");
  if (state != ClaimState::kClaimed || run.look_only) return;

  Plan plan;
  why = PlanPair(run.request_mailboxes, claim, plan);
  if (!why.empty()) {
    // Left alone: the line is the plan's own.
    LockQueue();
    ReleaseClaim(claim);
    UnlockQueue();
    Report(run, why);
    ++run.kept;
    return;
  }
  if (run.batch && plan.route == Route::kNews) {
    BatchArticle(run, claim, plan);
    return;
  }
  // A mail without a sender goes to a call of its own, which names the
  // sender as the mail system does.
  if (run.batch && plan.route == Route::kSendmail &&
      !plan.envelope.sender.empty() && Talking(run, plan)) {
    const size_t ticket = run.next_ticket++;
    run.mails.push_back(Pending{std::move(claim), std::move(plan), ticket});
    const Pending& offered = run.mails.back();
    OfferMail(run.talk, ticket, offered.plan.envelope, offered.claim.pair.txt);
    SettleMails(run);
    return;
  }
  Settle(run, claim, plan, HandOver(run.seconds, claim, plan));
}

}  // namespace

DeliverOptions ParseDeliverOptions(int argc, char** argv) {
  DeliverOptions options;
  const OptionRow rows[] = {{.letter = 'n', .flag = &options.look_only}};
  ReadOptions({.style = OptionStyle::kOwn,
               .version = kDeliverVersion,
               .synopsis = kSynopsis,
               .rows = rows},
              argc, argv);
  return options;
}

int RunDeliver(const DeliverOptions& options) {
  Say("start");
  RunState run;
  run.look_only = options.look_only;
  const std::string request_mail = RequestMailSetting();
  if (request_mail == "sendmail")
    run.request_mailboxes = false;
  else if (!request_mail.empty() && request_mail != "mailbox")
    Stop(ProgramLine("deliver.requestMail is " + Printable(request_mail) +
                     ": it must be mailbox or sendmail"),
         kExitRefused);
  const std::string batch = BatchSetting();
  if (batch == "off")
    run.batch = false;
  else if (!batch.empty() && batch != "on")
    Stop(ProgramLine("deliver.batch is " + Printable(batch) +
                     ": it must be on or off"),
         kExitRefused);
  run.seconds = TimeLimitSetting();
  run.queue = QueueDirectory();
  std::vector<uint32_t> numbers;
  if (!ListQueueNumbers(run.queue, numbers))
    Stop(ProgramLine("the queue " + run.queue + " cannot be read"), kExitFile);
  run.progress.numbers = numbers.size();
  run.progress.on = DosErrorIsTerminal();
  run.progress.next = DosSteadySeconds() + kProgressAfter;
  for (uint32_t number : numbers) {
    HandPair(run, number);
    if (run.talk.open) {  // the replies that came meanwhile
      PollConversation(run.talk);
      SettleMails(run);
    }
    ++run.progress.met;
    ShowProgress(run);
  }
  EndNews(run);
  if (run.talk.open) EndConversation(run.talk);
  SettleMails(run);
  if (run.progress.shown) DosShowProgress("");
  Say(std::to_string(run.handed) +
      (run.look_only ? " would be handed on, " : " handed on, ") +
      std::to_string(run.kept) + " kept");
  Say("end");
  return run.kept == 0 ? kExitOk : kExitRefused;
}
