// The queue runner's options, the walk over the queue and the hand-over of
// one pair.

#include "deliver/deliver.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/dates.h"
#include "common/exit_codes.h"
#include "common/options.h"
#include "common/stop.h"
#include "common/text.h"
#include "deliver/child.h"
#include "deliver/mailbox.h"
#include "deliver/queue.h"

namespace {

constexpr size_t kBlock = 64 * 1024;

enum class Route { kNews, kMailbox, kSendmail };

struct RunState {
  bool request_mailboxes = true;  // deliver.requestMail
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

Route RouteOf(const RunState& run, const Envelope& envelope) {
  if (IsLocalUser(envelope.recipient, NewsUserSetting())) return Route::kNews;
  if (run.request_mailboxes &&
      (IsLocalUser(envelope.recipient, DownUserSetting()) ||
       IsLocalUser(envelope.recipient, UpUserSetting())))
    return Route::kMailbox;
  return Route::kSendmail;
}

// The sender of a mailbox's separator line, which must hold "@" and ".":
// the envelope's, a bare name qualified with the local mail domain, else
// MAILER-DAEMON of the local mail domain.
std::string SeparatorSender(std::string_view sender) {
  bool at = sender.find('@') != std::string_view::npos;
  bool dot = sender.find('.') != std::string_view::npos;
  if (at && dot) return std::string(sender);
  if (!sender.empty() && !at)
    return std::string(sender) + "@" + LocalMailDomain();
  return "MAILER-DAEMON@" + LocalMailDomain();
}

// A news mail holds its article after its own header: every line from the
// first empty line on begins with "N", and there is at least one.
std::string CheckNewsMail(std::string_view txt_name) {
  TextFile file;
  if (DosOpenRead(file, txt_name) != 0) return "it cannot be read";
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
  if (DosOpenRead(file, txt_name) != 0) {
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
  if (path.empty()) return "cannot be found or is not a program";
  ChildRun child;
  StartChild(child, path, args, run.seconds);
  if (!child.failure.empty()) return child.failure;
  FeedLines(child, txt_name, article);
  return FinishChild(child);
}

// Removes the handed pair, N.wrk first; false when it stays in the queue.
bool RemovePair(RunState& run, const std::string& number) {
  const std::string wrk = run.queue + number + ".wrk";
  const std::string txt = run.queue + number + ".txt";
  DosSyncAtExit(run.queue);
  if (EraseQuiet(wrk) != 0) {
    Say(number + ": handed on, but " + wrk +
        " cannot be removed: the pair will be handed on again");
    return false;
  }
  if (EraseQuiet(txt) != 0) Say(number + ": " + txt + " cannot be removed");
  return true;
}

void HandPair(RunState& run, uint32_t value) {
  const std::string number = std::to_string(value);
  const std::string wrk = run.queue + number + ".wrk";
  const std::string txt = run.queue + number + ".txt";
  const bool has_wrk = DosIsFile(wrk);
  const bool has_txt = DosIsFile(txt);
  if (!has_wrk && !has_txt) return;  // handed on by another run meanwhile
  if (!has_wrk || !has_txt) {
    Say((has_wrk ? wrk + " without its " + number + ".txt"
                 : txt + " without its " + number + ".wrk") +
        ": left alone");
    ++run.kept;
    return;
  }
  Envelope envelope;
  std::string why = ReadEnvelope(wrk, envelope);
  if (!why.empty()) {
    Say(number + ": left alone, " + wrk + " is malformed: " + why);
    ++run.kept;
    return;
  }
  const Route route = RouteOf(run, envelope);
  std::string what = "mail for " + envelope.recipient;
  std::string where;
  if (route == Route::kNews) {
    what = "article";
    why = CheckNewsMail(txt);
    if (!why.empty()) {
      Say(number + ": left alone, the news mail " + txt +
          " is malformed: " + why);
      ++run.kept;
      return;
    }
    where = HostCommand(RnewsSetting());
    why = HandToCommand(run, where, {}, txt, true);
    if (!why.empty()) why = where + " " + why;
    where = "handed to " + where;
  } else if (route == Route::kMailbox) {
    std::string user =
        envelope.recipient.substr(0, envelope.recipient.find('@'));
    std::string mailbox = SpoolDirSetting() + "\\mail\\" + user + ".txt";
    why = AppendToMailbox(
        DosHostPath(mailbox),
        SeparatorLine(SeparatorSender(envelope.sender), DosClock()), txt,
        run.seconds);
    if (!why.empty()) why = mailbox + ": " + why;
    where = "appended to " + mailbox;
  } else {
    std::vector<std::string> args = {"-i"};
    if (!envelope.sender.empty()) {
      args.push_back("-f");
      args.push_back(envelope.sender);
    }
    args.push_back("--");
    args.push_back(envelope.recipient);
    where = HostCommand(SendmailSetting());
    why = HandToCommand(run, where, args, txt, false);
    if (!why.empty()) why = where + " " + why;
    where = "handed to " + where;
  }
  if (!why.empty()) {
    Say(number + ": " + what + " kept: " + why);
    ++run.kept;
    return;
  }
  if (!RemovePair(run, number)) {
    ++run.kept;
    return;
  }
  Say(number + ": " + what + " " + where);
  ++run.handed;
}

}  // namespace

void ParseDeliverOptions(int argc, char** argv) {
  OptionScan scan{argc, argv};
  char letter;
  while (NextOption(scan, letter)) {
    if (letter == 'v')
      Stop(ProgramName() + " Ver:" + kDeliverVersion +
               " Copyright (C) 2026 the morvane developers",
           kExitOk);
    Stop("usage: " + ProgramName() + " [-v]", kExitOk);
  }
}

int RunDeliver() {
  Say("start");
  RunState run;
  const std::string request_mail = RequestMailSetting();
  if (request_mail == "sendmail")
    run.request_mailboxes = false;
  else if (!request_mail.empty() && request_mail != "mailbox")
    Stop(ProgramLine("deliver.requestMail is " + request_mail +
                     ": it must be mailbox or sendmail"),
         kExitRefused);
  run.seconds = TimeLimitSetting();
  run.queue = QueueDirectory();
  std::vector<uint32_t> numbers;
  if (!ListQueueNumbers(run.queue, numbers))
    Stop(ProgramLine("the queue " + run.queue + " cannot be read"), kExitFile);
  for (uint32_t number : numbers) {
    LockQueue();
    HandPair(run, number);
    UnlockQueue();
  }
  Say(std::to_string(run.handed) + " handed on, " + std::to_string(run.kept) +
      " kept");
  Say("end");
  return run.kept == 0 ? kExitOk : kExitRefused;
}
