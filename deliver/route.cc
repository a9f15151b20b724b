// Where a claimed pair goes, and its hand-over to a command of its own or
// to a mailbox.

#include "deliver/route.h"

#include <algorithm>
#include <vector>

#include "common/config.h"
#include "common/text.h"
#include "deliver/child.h"
#include "deliver/mailbox.h"
#include "deliver/news_batch.h"

namespace {

constexpr size_t kBlock = 64 * 1024;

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

// The Message-ID of the article's header line, when the line is its
// Message-ID field ("N" and the field): its value without the blanks
// around it.
bool MessageIdField(std::string_view line, std::string& value) {
  constexpr std::string_view kName = "message-id:";
  if (line.size() < 1 + kName.size() ||
      LowerAscii(line.substr(1, kName.size())) != kName)
    return false;
  std::string_view rest = line.substr(1 + kName.size());
  while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
  while (!rest.empty() && IsBlank(rest.back())) rest.remove_suffix(1);
  value = rest;
  return true;
}

// True for a Message-ID that may stand on an NNTP command line.
bool IsSoundMessageId(std::string_view id) {
  if (id.size() < 3 || id.size() > 250 || id.front() != '<' || id.back() != '>')
    return false;
  for (unsigned char c : id.substr(1, id.size() - 2))
    if (c < 0x21 || c > 0x7E || c == '>') return false;
  return true;
}

// A news mail holds its article after its own header: every line from the
// first empty line on begins with "N", and there is at least one. bytes is
// the article's size as rnews gets it, an article of no more than a block
// is put into article, so that it is read once, and the first Message-ID
// field of the article's header into message_id.
std::string CheckNewsMail(std::string_view txt_name, uint64_t& bytes,
                          std::string& article, std::string& message_id) {
  TextFile file;
  if (DosOpenReadMail(file, txt_name) != 0) return "it cannot be read";
  std::string line, value;
  bool in_header = true, in_article_header = true, found = false;
  uint64_t article_lines = 0;
  std::string why;
  while (NextArticleLine(file, line, in_header)) {
    if (line.empty() || line[0] != 'N') {
      why = "line " + std::to_string(article_lines + 1) +
            " of its article does not begin with N";
      break;
    }
    if (line.size() == 1) in_article_header = false;
    if (in_article_header && !found && MessageIdField(line, value)) {
      found = true;
      message_id = value;
    }
    ++article_lines;
    bytes += line.size();  // without its N, with its LF
    if (bytes <= kBlock) article.append(line, 1).push_back('\n');
  }
  if (bytes > kBlock) article.clear();
  (void)DosClose(file);
  if (why.empty() && article_lines == 0) why = "it holds no article";
  return why;
}

// Gives the message file's lines to the child with LF line ends.
void FeedLines(ChildRun& child, std::string_view txt_name) {
  TextFile file;
  if (DosOpenReadMail(file, txt_name) != 0) {
    child.failure = std::string(txt_name) + " cannot be read";
    return;
  }
  std::string line, out;
  out.reserve(2 * kBlock);
  while (DosReadLine(file, line, kWholeLine)) {
    out.append(line);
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

// Runs the command for the pair, given the plan's article for news, else
// the message file's lines; empty or why it failed.
std::string HandToCommand(int seconds, const std::string& command,
                          const std::vector<std::string>& args,
                          std::string_view txt_name, const Plan* news) {
  std::string path = CommandPath(command);
  if (path.empty()) return kNotFound;
  ChildRun child;
  StartChild(child, path, args, seconds);
  if (!child.failure.empty()) return child.failure;
  if (news != nullptr)
    (void)FeedArticle(child, txt_name, news->article_bytes, news->article);
  else
    FeedLines(child, txt_name);
  return FinishChild(child);
}

}  // namespace

std::string PlanPair(const RouteRules& rules, const Claim& claim, Plan& plan) {
  std::string why = ReadClaimedEnvelope(claim, plan.envelope);
  if (!why.empty())
    return claim.pair.number + ": left alone, " + claim.pair.wrk +
           " is malformed: " + why;
  const Envelope& envelope = plan.envelope;
  plan.route = RouteOf(envelope.recipient, rules.request_mailboxes);
  plan.what = "mail for " + envelope.recipient;
  if (plan.route == Route::kNews) {
    plan.what = "article";
    why = CheckNewsMail(claim.pair.txt, plan.article_bytes, plan.article,
                        plan.message_id);
    if (why.empty() && rules.nntp && !IsSoundMessageId(plan.message_id))
      why = plan.message_id.empty()
                ? "its article has no Message-ID"
                : "its article's Message-ID cannot be offered to a news server";
    if (!why.empty())
      return claim.pair.number + ": left alone, the news mail " +
             claim.pair.txt + " is malformed: " + why;
    plan.where = rules.nntp ? rules.news_server : HostCommand(RnewsSetting());
  } else if (plan.route == Route::kMailbox) {
    std::string user =
        envelope.recipient.substr(0, envelope.recipient.find('@'));
    plan.where = SpoolDirSetting() + "\\mail\\" + user + ".txt";
  } else {
    plan.where = HostCommand(SendmailSetting());
  }
  return "";
}

std::string Destination(const Plan& plan) {
  return (plan.route == Route::kMailbox ? "appended to " : "handed to ") +
         plan.where;
}

std::string HandOver(int seconds, const Claim& claim, const Plan& plan) {
  const Envelope& envelope = plan.envelope;
  std::string why;
  if (plan.route == Route::kNews) {
    why = HandToCommand(seconds, plan.where, {}, claim.pair.txt, &plan);
  } else if (plan.route == Route::kMailbox) {
    why = AppendToMailbox(
        DosHostPath(plan.where),
        SeparatorLine(SeparatorSender(envelope.sender), DosClock()),
        claim.pair.txt, seconds);
    return why.empty() ? "" : plan.where + ": " + why;
  } else {
    std::vector<std::string> args = {"-i"};
    if (!envelope.sender.empty()) {
      args.push_back("-f");
      args.push_back(envelope.sender);
    }
    args.push_back("--");
    args.push_back(envelope.recipient);
    why = HandToCommand(seconds, plan.where, args, claim.pair.txt, nullptr);
  }
  return why.empty() ? "" : plan.where + " " + why;
}
