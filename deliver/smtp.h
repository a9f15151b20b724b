// The mail of a run handed over in one SMTP conversation with the mail
// system's sendmail, started as "sendmail -bs": SMTP on its standard input
// and output.
//
// The runner waits for the greeting (220) and introduces itself with EHLO
// (HELO when EHLO is refused); then each mail is MAIL FROM, RCPT TO and
// DATA, and the message with CR LF line ends, every line that begins with
// "." given one more, and the line "." at its end. When the server offers
// PIPELINING, MAIL, RCPT and DATA go as one group, and the next mail's group
// goes right after the previous message, before its reply: a mail is always
// settled by the reply to its own data; the runner goes on with other pairs
// while the replies come (PollConversation). A mail was taken only when that
// reply is 2xx; a refused sender, recipient or message (4xx or 5xx) settles
// that mail alone, with the reply's text, and a 5xx refuses it for good. A
// conversation that the server closes (421), that ends or that gives no reply
// within the time limit keeps every mail not yet settled, and takes no more.
// The QUIT at the end is the last word.
#ifndef MORVANE_DELIVER_SMTP_H_
#define MORVANE_DELIVER_SMTP_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/queue.h"
#include "host/host.h"

// A mail settled: the caller's ticket for it, and why it was not taken
// (empty when it was); for_good when the mail system refused it for good.
struct Settled {
  size_t ticket = 0;
  std::string why;
  bool for_good = false;
};

// What the server still owes a reply for.
enum class Owed { kMail, kRecipient, kData, kEnd, kReset, kQuit };
struct OwedReply {
  Owed what = Owed::kQuit;
  size_t ticket = 0;
};

// A mail offered and not yet settled.
struct Offered {
  size_t ticket = 0;
  std::string txt;        // its message file
  std::string why;        // the first refusal met, when there was one
  bool for_good = false;  // that refusal was a 5xx reply
};

struct Conversation {
  DosChild child;
  int seconds = 0;  // the wait for each reply
  bool pipelining = false;
  bool open = false;    // greeted and introduced: it takes mail
  std::string ended;    // why it takes no more mail; empty while it does
  std::string replies;  // what came and was not yet read as replies
  std::vector<OwedReply> owed;  // in the order the replies come
  std::vector<Offered> offered;
  std::vector<Settled> settled;  // for the caller to take
};

// Starts "program -bs", waits for its greeting and introduces the runner
// as hello_name. False when there is no conversation to be had, with why
// (such as "gave no greeting within 2 seconds"); the child is gone then.
[[nodiscard]] bool StartConversation(Conversation& talk,
                                     const std::string& program, int seconds,
                                     std::string_view hello_name,
                                     std::string& why);
// Offers one mail: the envelope's sender (not empty) and recipient, the
// message in the file txt_name. It is settled into talk.settled, now or
// with a later mail; one that cannot be offered (the conversation has
// ended) is settled at once with talk.ended.
void OfferMail(Conversation& talk, size_t ticket, const Envelope& envelope,
               std::string_view txt_name);
// Acts on the replies that have come by now, without waiting: a message
// whose DATA was answered is given, mails whose replies came are settled.
void PollConversation(Conversation& talk);
// Ends the conversation with QUIT: every mail is settled afterwards.
void EndConversation(Conversation& talk);

#endif  // MORVANE_DELIVER_SMTP_H_
