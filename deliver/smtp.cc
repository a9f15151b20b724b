// One SMTP conversation with "sendmail -bs" for the mail of a run.

#include "deliver/smtp.h"

#include <algorithm>

#include "common/text.h"
#include "deliver/replies.h"

namespace {

constexpr size_t kBlock = 64 * 1024;

Offered* FindOffered(Conversation& talk, size_t ticket) {
  for (Offered& mail : talk.offered)
    if (mail.ticket == ticket) return &mail;
  return nullptr;
}

void Settle(Conversation& talk, size_t ticket, std::string why) {
  auto it = std::find_if(talk.offered.begin(), talk.offered.end(),
                         [&](const Offered& m) { return m.ticket == ticket; });
  if (it == talk.offered.end()) return;
  const bool for_good = !why.empty() && why == it->why && it->for_good;
  talk.settled.push_back(Settled{ticket, std::move(why), for_good});
  talk.offered.erase(it);
}

// The conversation ends: the child is stopped, and every mail not settled
// is kept with why.
void End(Conversation& talk, const std::string& why) {
  if (talk.ended.empty()) talk.ended = why;
  talk.open = false;
  DosStopChild(talk.child);
  talk.owed.clear();
  while (!talk.offered.empty())
    Settle(talk, talk.offered.front().ticket, talk.ended);
}

std::string NoReply(const Conversation& talk) {
  return "gave no reply within " + std::to_string(talk.seconds) +
         " seconds and was stopped";
}

// Gives the bytes to the child; false when the conversation ended.
bool Send(Conversation& talk, std::string_view bytes) {
  if (!talk.ended.empty()) return false;
  DosSetChildTime(talk.child, talk.seconds);
  switch (DosFeedChild(talk.child, bytes, &talk.replies)) {
    case DosChildStep::kDone:
      return true;
    case DosChildStep::kEnded:
      End(talk, "ended the conversation");
      break;
    case DosChildStep::kTimeUp:
      End(talk, "took nothing within " + std::to_string(talk.seconds) +
                    " seconds and was stopped");
      break;
    case DosChildStep::kFailed:
      End(talk, "cannot be written to: " + talk.child.error);
      break;
  }
  return false;
}

// Takes the next reply, waiting for it unless only what came is looked at
// (wait false); false when the conversation ended instead, or the reply has
// not come when it is not waited for.
bool NextReply(Conversation& talk, Reply& reply, const std::string& no_reply,
               bool wait = true) {
  bool waiting = false;  // the time limit counts from the start of the wait
  for (;;) {
    size_t used = 0;
    switch (TakeReply(talk.replies, reply, used)) {
      case Taken::kWhole:
        talk.replies.erase(0, used);
        DosSetChildTime(talk.child, talk.seconds);
        return true;
      case Taken::kGarbage:
        End(talk, "gave a reply that is not SMTP");
        return false;
      case Taken::kNotYet:
        break;
    }
    if (!wait || !talk.ended.empty()) return false;
    if (!waiting) DosSetChildTime(talk.child, talk.seconds);
    waiting = true;
    switch (DosReadChild(talk.child, talk.replies)) {
      case DosChildStep::kDone:
        continue;
      case DosChildStep::kEnded:
        End(talk, "ended the conversation");
        return false;
      case DosChildStep::kTimeUp:
        End(talk, no_reply);
        return false;
      case DosChildStep::kFailed:
        End(talk, "cannot be read from: " + talk.child.error);
        return false;
    }
  }
}

// Gives the message of the mail, dot-stuffed with CR LF line ends, and its
// end. A message that cannot be read now ends the conversation before its
// end is given, so that nothing is taken in its place.
bool SendMessage(Conversation& talk, const Offered& mail) {
  TextFile file;
  if (DosOpenReadMail(file, mail.txt) != 0) {
    End(talk, "was stopped: " + mail.txt + " cannot be read");
    return false;
  }
  std::string line, out;
  out.reserve(2 * kBlock);
  bool going = true;
  while (going && DosReadLine(file, line, kWholeLine)) {
    if (!line.empty() && line[0] == '.') out.push_back('.');
    out.append(line).append("\r\n");
    if (out.size() >= kBlock) {
      going = Send(talk, out);
      out.clear();
    }
  }
  (void)DosClose(file);
  return going && Send(talk, out + ".\r\n");
}

// The first refusal of the mail is its reason: the reply to what.
void Refuse(Offered& mail, const char* what, const Reply& reply) {
  if (!mail.why.empty()) return;
  mail.why = std::string("refused ") + what + ": " + Words(reply);
  mail.for_good = reply.code / 100 == 5;
}

// Reads the next reply and acts on it for what it answers; false when the
// conversation ended, or when the reply has not come and is not waited for
// (wait false).
bool HandleReply(Conversation& talk, bool wait = true) {
  if (talk.owed.empty()) return false;
  Reply reply;
  if (!NextReply(talk, reply, NoReply(talk), wait)) return false;
  const OwedReply owed = talk.owed.front();
  talk.owed.erase(talk.owed.begin());
  if (reply.code == 421) {
    End(talk, "closed the conversation: " + Words(reply));
    return false;
  }
  Offered* mail = FindOffered(talk, owed.ticket);
  switch (owed.what) {
    case Owed::kMail:
      if (mail && !Positive(reply)) Refuse(*mail, "the sender", reply);
      break;
    case Owed::kRecipient:
      if (mail && !Positive(reply)) Refuse(*mail, "the recipient", reply);
      break;
    case Owed::kData:
      if (mail == nullptr) break;
      if (reply.code == 354) {
        // An accepted DATA after a refusal gets an empty message's end,
        // which the server refuses for want of a recipient.
        talk.owed.push_back({Owed::kEnd, owed.ticket});
        return mail->why.empty() ? SendMessage(talk, *mail)
                                 : Send(talk, ".\r\n");
      }
      Refuse(*mail, "the message", reply);
      Settle(talk, owed.ticket, mail->why);
      talk.owed.push_back({Owed::kReset, 0});
      return Send(talk, "RSET\r\n");
    case Owed::kEnd:
      if (mail == nullptr) break;
      if (!Positive(reply)) Refuse(*mail, "the message", reply);
      Settle(talk, owed.ticket, mail->why);
      break;
    case Owed::kReset:
    case Owed::kQuit:
      break;
  }
  return true;
}

// Sends a command and, without pipelining, waits for all replies owed.
bool Command(Conversation& talk, const std::string& line, Owed what,
             size_t ticket) {
  talk.owed.push_back({what, ticket});
  if (!Send(talk, line + "\r\n")) return false;
  if (talk.pipelining) return true;
  while (!talk.owed.empty())
    if (!HandleReply(talk)) return talk.ended.empty();
  return true;
}

// The lines of a positive EHLO reply name the extensions offered.
bool Offers(const Reply& reply, std::string_view extension) {
  for (size_t i = 1; i < reply.lines.size(); ++i) {
    std::string_view word = reply.lines[i];
    word = word.substr(0, word.find(' '));
    if (UpperAscii(std::string(word)) == extension) return true;
  }
  return false;
}

}  // namespace

bool StartConversation(Conversation& talk, const std::string& program,
                       int seconds, std::string_view hello_name,
                       std::string& why) {
  talk = Conversation{};
  talk.seconds = seconds;
  if (!DosStartChild(talk.child, program, {"-bs"}, DosChildOutput::kPiped,
                     seconds)) {
    why = "cannot be started: " + talk.child.error;
    return false;
  }
  Reply reply;
  if (!NextReply(
          talk, reply,
          "gave no greeting within " + std::to_string(seconds) + " seconds")) {
    why = talk.ended == "ended the conversation" ? "ended before its greeting"
                                                 : talk.ended;
    return false;
  }
  if (reply.code != 220) {
    why = "greeted with " + Words(reply);
    End(talk, why);
    return false;
  }
  const std::string name(hello_name);
  for (const char* hello : {"EHLO ", "HELO "}) {
    if (!Send(talk, hello + name + "\r\n") ||
        !NextReply(talk, reply, NoReply(talk))) {
      why = talk.ended;
      return false;
    }
    if (Positive(reply)) {
      talk.pipelining = hello[0] == 'E' && Offers(reply, "PIPELINING");
      talk.open = true;
      return true;
    }
  }
  why = "refused HELO: " + Words(reply);
  End(talk, why);
  return false;
}

void OfferMail(Conversation& talk, size_t ticket, const Envelope& envelope,
               std::string_view txt_name) {
  talk.offered.push_back(Offered{ticket, std::string(txt_name), ""});
  if (!talk.ended.empty()) {
    Settle(talk, ticket, talk.ended);
    return;
  }
  TextFile file;
  if (DosOpenReadMail(file, txt_name) != 0) {
    Settle(talk, ticket, std::string(txt_name) + " cannot be read");
    return;
  }
  (void)DosClose(file);
  if (talk.pipelining) {
    // One mail at a time waits for its DATA to be answered: the group of
    // this one goes once the one before has been given its message.
    while (std::any_of(
        talk.owed.begin(), talk.owed.end(),
        [](const OwedReply& owed) { return owed.what == Owed::kData; }))
      if (!HandleReply(talk)) return;
    talk.owed.push_back({Owed::kMail, ticket});
    talk.owed.push_back({Owed::kRecipient, ticket});
    talk.owed.push_back({Owed::kData, ticket});
    (void)Send(talk, "MAIL FROM:<" + envelope.sender + ">\r\nRCPT TO:<" +
                         envelope.recipient + ">\r\nDATA\r\n");
    return;
  }
  if (!Command(talk, "MAIL FROM:<" + envelope.sender + ">", Owed::kMail,
               ticket))
    return;
  Offered* mail = FindOffered(talk, ticket);
  if (mail && mail->why.empty() &&
      !Command(talk, "RCPT TO:<" + envelope.recipient + ">", Owed::kRecipient,
               ticket))
    return;
  mail = FindOffered(talk, ticket);
  if (mail && !mail->why.empty()) {
    Settle(talk, ticket, mail->why);
    (void)Command(talk, "RSET", Owed::kReset, 0);
    return;
  }
  (void)Command(talk, "DATA", Owed::kData, ticket);
}

void PollConversation(Conversation& talk) {
  if (!talk.open || !talk.ended.empty() || talk.owed.empty()) return;
  switch (DosReadChildNow(talk.child, talk.replies)) {
    case DosChildStep::kDone:
      break;
    case DosChildStep::kEnded:
      // What came before the end is acted on first.
      while (HandleReply(talk, false)) {
      }
      End(talk, "ended the conversation");
      return;
    case DosChildStep::kTimeUp:
    case DosChildStep::kFailed:
      End(talk, "cannot be read from: " + talk.child.error);
      return;
  }
  while (HandleReply(talk, false)) {
  }
}

void EndConversation(Conversation& talk) {
  // The mails under way are settled first: a message may still be owed.
  while (talk.ended.empty() && !talk.owed.empty() && HandleReply(talk)) {
  }
  if (talk.ended.empty()) {
    talk.owed.push_back({Owed::kQuit, 0});
    if (Send(talk, "QUIT\r\n"))
      while (!talk.owed.empty() && HandleReply(talk)) {
      }
  }
  while (!talk.offered.empty())
    Settle(talk, talk.offered.front().ticket,
           talk.ended.empty() ? "ended the conversation" : talk.ended);
  if (talk.ended.empty()) talk.ended = "the conversation is over";
  talk.open = false;
  (void)DosFinishChild(talk.child);
}
