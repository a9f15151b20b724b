// The queue runner's options, the walk over the queue and the hand-over of
// one pair.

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
#include "deliver/child.h"
#include "deliver/claim.h"
#include "deliver/mailbox.h"

namespace {

constexpr size_t kBlock = 64 * 1024;
constexpr char kSynopsis[] = " [-n] [-v]";
constexpr char kNotFound[] = "cannot be found or is not a program";

struct RunState {
  bool request_mailboxes = true;  // deliver.requestMail
  bool look_only = false;         // -n
  int seconds = 120;              // deliver.timeLimit
  std::string queue;
  int handed = 0;
  int kept = 0;
};

// True when the address is the user's: its part before the first "@" is the
// user and the part after it, if any, the local mail domain.
bool IsLocalUser(std::string_view address, std::string_view user) {
  size_t at = address.find('@');
  if (address.substr(0, at) != user) return false;
  if (at == std::string_view::npos) return true;
  return LowerAscii(address.substr(at + 1)) == LowerAscii(LocalMailDomain());
}

}  // namespace

Route RouteOf(std::string_view recipient, bool request_mailboxes) {
  if (IsLocalUser(recipient, NewsUserSetting())) return Route::kNews;
  if (request_mailboxes && (IsLocalUser(recipient, DownUserSetting()) ||
                            IsLocalUser(recipient, UpUserSetting())))
    return Route::kMailbox;
  return Route::kSendmail;
}

std::string SeparatorSender(std::string_view sender) {
  bool at = sender.find('@') != std::string_view::npos;
  bool dot = sender.find('.') != std::string_view::npos;
  if (at && dot) return std::string(sender);
  if (!sender.empty() && !at)
    return std::string(sender) + "@" + LocalMailDomain();
  return "MAILER-DAEMON@" + LocalMailDomain();
}

namespace {

// A news mail holds its article after its own header: every line from the
// first empty line on begins with "N", and there is at least one.
std::string CheckNewsMail(std::string_view txt_name) {
  TextFile file;
  if (DosOpenReadMail(file, txt_name) != 0) return "it cannot be read";
  std::string line;
  bool in_header = true;
  uint64_t article_lines = 0;
  std::string why;
  while (DosReadLine(file, line, kWholeLine)) {
    if (in_header) {
      in_header = !line.empty();
      continue;
    }
    if (line.empty() || line[0] != 'N') {
      why = "line " + std::to_string(article_lines + 1) +
            " of its article does not begin with N";
      break;
    }
    ++article_lines;
  }
  (void)DosClose(file);
  if (why.empty() && article_lines == 0) why = "it holds no article";
  return why;
}

// Gives the message file's lines to the child with LF line ends: all of
// them, or for an article the lines after its mail header without their N.
void FeedLines(ChildRun& child, std::string_view txt_name, bool article) {
  TextFile file;
  if (DosOpenReadMail(file, txt_name) != 0) {
    child.failure = std::string(txt_name) + " cannot be read";
    return;
  }
  std::string line, out;
  out.reserve(2 * kBlock);
  bool skipping = article;
  while (DosReadLine(file, line, kWholeLine)) {
    if (skipping) {
      skipping = !line.empty();
      continue;
    }
    out.append(article ? std::string_view(line).substr(1) : line);
    out.push_back('\n');
    if (out.size() >= kBlock) {
      if (!FeedChild(child, out)) break;
      out.clear();
    }
  }
  (void)DosClose(file);
  if (child.failure.empty()) (void)FeedChild(child, out);
}

// A command setting as the host names it ("\" back to "/").
std::string HostCommand(std::string setting) {
  std::replace(setting.begin(), setting.end(), '\\', '/');
  return setting;
}

// Runs the command for the pair; empty or why it failed.
std::string HandToCommand(const RunState& run, const std::string& command,
                          const std::vector<std::string>& args,
                          std::string_view txt_name, bool article) {
  std::string path = CommandPath(command);
  if (path.empty()) return kNotFound;
  ChildRun child;
  StartChild(child, path, args, run.seconds);
  if (!child.failure.empty()) return child.failure;
  FeedLines(child, txt_name, article);
  return FinishChild(child);
}

// Where a claimed pair goes.
struct Plan {
  Envelope envelope;
  Route route = Route::kSendmail;
  std::string what;   // "mail for " the recipient, or "article"
  std::string where;  // the command as the host names it, or the mailbox
};

// Reads the claimed pair's envelope and, for an article, checks its news
// mail. Empty, or the line that says why the pair is left alone.
std::string PlanPair(const RunState& run, const Claim& claim, Plan& plan) {
  std::string why = ReadClaimedEnvelope(claim, plan.envelope);
  if (!why.empty())
    return claim.pair.number + ": left alone, " + claim.pair.wrk +
           " is malformed: " + why;
  const Envelope& envelope = plan.envelope;
  plan.route = RouteOf(envelope.recipient, run.request_mailboxes);
  plan.what = "mail for " + envelope.recipient;
  if (plan.route == Route::kNews) {
    plan.what = "article";
    why = CheckNewsMail(claim.pair.txt);
    if (!why.empty())
      return claim.pair.number + ": left alone, the news mail " +
             claim.pair.txt + " is malformed: " + why;
    plan.where = HostCommand(RnewsSetting());
  } else if (plan.route == Route::kMailbox) {
    std::string user =
        envelope.recipient.substr(0, envelope.recipient.find('@'));
    plan.where = SpoolDirSetting() + "\\mail\\" + user + ".txt";
  } else {
    plan.where = HostCommand(SendmailSetting());
  }
  return "";
}

// How the plan's hand-over reads in a line: "handed to" the command or
// "appended to" the mailbox.
std::string Destination(const Plan& plan) {
  return (plan.route == Route::kMailbox ? "appended to " : "handed to ") +
         plan.where;
}

// Hands the claimed pair on; empty or why it failed.
std::string HandOver(const RunState& run, const Claim& claim,
                     const Plan& plan) {
  const Envelope& envelope = plan.envelope;
  std::string why;
  if (plan.route == Route::kNews) {
    why = HandToCommand(run, plan.where, {}, claim.pair.txt, true);
  } else if (plan.route == Route::kMailbox) {
    why = AppendToMailbox(
        DosHostPath(plan.where),
        SeparatorLine(SeparatorSender(envelope.sender), DosClock()),
        claim.pair.txt, run.seconds);
    return why.empty() ? "" : plan.where + ": " + why;
  } else {
    std::vector<std::string> args = {"-i"};
    if (!envelope.sender.empty()) {
      args.push_back("-f");
      args.push_back(envelope.sender);
    }
    args.push_back("--");
    args.push_back(envelope.recipient);
    why = HandToCommand(run, plan.where, args, claim.pair.txt, false);
  }
  return why.empty() ? "" : plan.where + " " + why;
}

// -n: says where the pair would go. REQUIRES: the queue lock is held.
void LookAtPair(RunState& run, const Claim& claim) {
  Plan plan;
  std::string why = PlanPair(run, claim, plan);
  if (why.empty() && plan.route != Route::kMailbox &&
      CommandPath(plan.where).empty())
    why = claim.pair.number + ": " + plan.what +
          " would be kept: " + plan.where + " " + kNotFound;
  if (!why.empty()) {
    Say(why);
    ++run.kept;
    return;
  }
  Say(claim.pair.number + ": " + plan.what + " would be " + Destination(plan));
  ++run.handed;
}

void HandPair(RunState& run, uint32_t value) {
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
    Say(why);
    ++run.kept;
    return;
  }
  if (state == ClaimState::kElsewhere && run.look_only)
    Say(claim.pair.number + ": being handed on by another run");
  if (state != ClaimState::kClaimed || run.look_only) return;

  Plan plan;
  why = PlanPair(run, claim, plan);
  if (why.empty()) {
    why = HandOver(run, claim, plan);
    if (!why.empty())
      why = claim.pair.number + ": " + plan.what + " kept: " + why;
  }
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
    Say(why);
    ++run.kept;
    return;
  }
  Say(claim.pair.number + ": " + plan.what + " " + Destination(plan));
  ++run.handed;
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
  run.seconds = TimeLimitSetting();
  run.queue = QueueDirectory();
  std::vector<uint32_t> numbers;
  if (!ListQueueNumbers(run.queue, numbers))
    Stop(ProgramLine("the queue " + run.queue + " cannot be read"), kExitFile);
  for (uint32_t number : numbers) HandPair(run, number);
  Say(std::to_string(run.handed) +
      (run.look_only ? " would be handed on, " : " handed on, ") +
      std::to_string(run.kept) + " kept");
  Say("end");
  return run.kept == 0 ? kExitOk : kExitRefused;
}
