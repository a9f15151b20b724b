// The queue runner's options, its settings and the walk over the queue;
// the mail conversation's pairs.

#include "deliver/deliver.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/exit_codes.h"
#include "common/numbers.h"
#include "common/options.h"
#include "common/printable.h"
#include "common/queue.h"
#include "common/stop.h"
#include "common/text.h"
#include "deliver/child.h"
#include "deliver/run.h"

namespace {

constexpr char kSynopsis[] = " [-n] [-v]";

// A long run on a terminal shows how far it got on standard error.
constexpr double kProgressAfter = 1.0;  // seconds into the run

// -n: says where the pair would go. REQUIRES: the queue lock is held.
void LookAtPair(RunState& run, const Claim& claim) {
  Plan plan;
  std::string why = PlanPair(run.rules, claim, plan);
  if (why.empty() && plan.route != Route::kMailbox &&
      !(plan.route == Route::kNews && run.rules.nntp) &&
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
    if (settled.for_good)
      SettleRefused(run, pending.claim, pending.plan,
                    pending.plan.where + " " + settled.why);
    else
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
  if (run.mail_way == Way::kUntried)
    run.mail_way = StartTalk(run, plan) ? Way::kTogether : Way::kApart;
  return run.mail_way == Way::kTogether;
}

// A lone N.txt set aside: its line, and the host path on standard error.
void ReportSetAside(RunState& run, const Claim& claim, const std::string& why) {
  Report(run, why);
  if (!claim.set_aside.empty())
    DosPrintErrorLine(ProgramLine(
        DosHostPath(claim.set_aside) + ": set aside: " + claim.pair.number +
        ".txt without its " + claim.pair.number + ".wrk"));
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
  if (state == ClaimState::kSetAside) {
    ReportSetAside(run, claim, why);
    return;
  }
  if (state == ClaimState::kLeftAlone) {
    Report(run, why);
    ++run.kept;
    return;
  }
  if (state == ClaimState::kElsewhere && run.look_only)
    Report(run, claim.pair.number + ": being handed on by another run");
  if (state != ClaimState::kClaimed || run.look_only) return;

  Plan plan;
  why = PlanPair(run.rules, claim, plan);
  if (!why.empty()) {
    // Left alone: the line is the plan's own.
    LockQueue();
    ReleaseClaim(claim);
    UnlockQueue();
    Report(run, why);
    ++run.kept;
    return;
  }
  if (plan.route == Route::kNews) {
    HandArticle(run, claim, plan);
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

// A setting of one of the words; empty stands for the first.
std::string OneOf(const std::string& value, const char* name,
                  std::string_view first, std::string_view second) {
  if (value.empty() || value == first || value == second)
    return value.empty() ? std::string(first) : value;
  Stop(ProgramLine(std::string(name) + " is " + Printable(value) +
                   ": it must be " + std::string(first) + " or " +
                   std::string(second)),
       kExitRefused);
}

// deliver.newsServer: HOST, HOST:PORT, [ADDRESS] or [ADDRESS]:PORT.
void ReadNewsServer(RunState& run) {
  const std::string value = NewsServerSetting();
  std::string host = value, port;
  if (!value.empty() && value.front() == '[') {
    const size_t close = value.find(']');
    if (close != std::string::npos) {
      host = value.substr(1, close - 1);
      if (close + 1 < value.size() && value[close + 1] == ':')
        port = value.substr(close + 2);
      else if (close + 1 != value.size())
        host.clear();
    } else {
      host.clear();
    }
  } else if (value.find(':') != std::string::npos &&
             value.find(':') == value.rfind(':')) {
    host = value.substr(0, value.find(':'));
    port = value.substr(value.find(':') + 1);
  }
  const int32_t number = port.empty() ? 119 : TextToInt32(port);
  const bool digits = std::all_of(port.begin(), port.end(),
                                  [](char c) { return c >= '0' && c <= '9'; });
  if (host.empty() || !digits || number < 1 || number > 65535 ||
      std::any_of(host.begin(), host.end(),
                  [](unsigned char c) { return c <= 0x20 || c >= 0x7F; }))
    Stop(ProgramLine("deliver.newsServer is " + Printable(value) +
                     ": it must be HOST or HOST:PORT"),
         kExitRefused);
  run.news_host = host;
  run.news_port = number;
  run.rules.news_server =
      (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
      std::to_string(number);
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
  DosFlushOutput();
  RunState run;
  run.look_only = options.look_only;
  run.rules.request_mailboxes =
      OneOf(RequestMailSetting(), "deliver.requestMail", "mailbox",
            "sendmail") == "mailbox";
  run.batch = OneOf(BatchSetting(), "deliver.batch", "on", "off") == "on";
  run.rules.nntp =
      OneOf(NewsWaySetting(), "deliver.news", "nntp", "rnews") == "nntp";
  if (run.rules.nntp) ReadNewsServer(run);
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
    PollNews(run);
    ++run.progress.met;
    ShowProgress(run);
  }
  EndNews(run);
  if (run.talk.open) EndConversation(run.talk);
  SettleMails(run);
  EndProgress(run);
  if (run.look_only)
    for (const std::string& line : ListSetAside(run.queue)) Report(run, line);
  Say(std::to_string(run.handed) +
      (run.look_only ? " would be handed on, " : " handed on, ") +
      std::to_string(run.kept) + " kept" +
      (run.refused > 0 ? ", " + std::to_string(run.refused) + " set aside"
                       : ""));
  Say("end");
  return run.kept == 0 && run.refused == 0 ? kExitOk : kExitRefused;
}
