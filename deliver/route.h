// Where a queue pair goes, read from its envelope, and the hand-over of
// one pair to a command of its own or to a mailbox (deliver/deliver.h says
// which way each route goes).
#ifndef MORVANE_DELIVER_ROUTE_H_
#define MORVANE_DELIVER_ROUTE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "common/queue.h"
#include "deliver/claim.h"

inline constexpr char kNotFound[] = "cannot be found or is not a program";

enum class Route { kNews, kMailbox, kSendmail };

// Where mail to the recipient goes, by its user and the local mail domain
// (in any case): an article, the request user's mailbox (only when
// request_mailboxes, deliver.requestMail not "sendmail"), or sendmail.
[[nodiscard]] Route RouteOf(std::string_view recipient, bool request_mailboxes);
// The sender of a mailbox's separator line, which must hold "@" and ".":
// the envelope's, a bare name qualified with the local mail domain, else
// MAILER-DAEMON of the local mail domain.
[[nodiscard]] std::string SeparatorSender(std::string_view sender);

// How the run hands pairs on, from its settings.
struct RouteRules {
  bool request_mailboxes = true;  // deliver.requestMail is not "sendmail"
  bool nntp = true;               // articles to the news server, not rnews
  std::string news_server;        // HOST:PORT, as the lines show it
};

// Where a claimed pair goes.
struct Plan {
  Envelope envelope;
  Route route = Route::kSendmail;
  std::string what;   // "mail for " the recipient, or "article"
  std::string where;  // the command as the host names it, or the mailbox
  uint64_t article_bytes = 0;  // an article's size as rnews gets it
  std::string article;         // a small article as rnews gets it, read once
  std::string message_id;      // an article's, when it has a sound one
};

// Reads the claimed pair's envelope and, for an article, checks its news
// mail, which for the news server must name a sound Message-ID ("<", up to
// 248 printable bytes but ">", ">"). Empty, or the line that says why the
// pair is left alone.
[[nodiscard]] std::string PlanPair(const RouteRules& rules, const Claim& claim,
                                   Plan& plan);
// How the plan's hand-over reads in a line: "handed to" the command or the
// news server, or "appended to" the mailbox.
[[nodiscard]] std::string Destination(const Plan& plan);
// Hands the claimed pair to a command of its own (within seconds) or to its
// mailbox; empty or why it failed, naming the command or the mailbox.
[[nodiscard]] std::string HandOver(int seconds, const Claim& claim,
                                   const Plan& plan);

#endif  // MORVANE_DELIVER_ROUTE_H_
