// The mails a pass passes over: mails delivered twice, and mails set aside.
// The queue runner hands a mail on again when it was killed after the
// hand-over, so a mailbox may hold one mail twice, each copy under its own
// separator line (which bears the date of delivery).
//
// Within one pass, a mail that has a Message-Id and the same header and body
// lines as a mail taken before it is the same mail, and the pass passes it
// over; the separator line does not count. A mail without a Message-Id is
// never passed over as a repeat, nor are the lines before the first mail.
// A mail whose header the pass cannot read (an encoded word that cannot be
// decoded) is set aside: passed over, and not taken for a mail that a later
// copy would repeat. The survey keeps a digest of each mail taken, never a
// mail, and the numbers of the mails to pass over.
//
// Mails are told apart as the passes tell them: a separator line met
// outside a mail's header begins one, and the header ends at its first
// empty line. The lines looked at for this are the lines as the pass sees
// them (decoded in the message pass); the digest is of the lines as they
// stand in the mailbox.
#ifndef MORVANE_SCRIPTGEN_REPEATS_H_
#define MORVANE_SCRIPTGEN_REPEATS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/sha256.h"

struct MailBounds {
  bool in_header = false;
};
// True when the line begins a mail; follows the header to its end.
[[nodiscard]] bool BeginsMail(MailBounds& bounds, std::string_view seen_line);

// A mail set aside: its number, the mailbox line of its separator (the
// first line is 1) and its Message-Id as the header gives it (empty when it
// has none).
struct SetAsideMail {
  uint64_t number = 0;
  uint64_t line = 0;
  std::string id;
};

// The mails to pass over, by number (the first mail is 1), in mailbox
// order: those that repeat one before them and those set aside; the set
// aside ones also on their own.
struct MailsToPassOver {
  std::vector<uint64_t> numbers;
  std::vector<SetAsideMail> set_aside;
};

struct DigestHash {
  size_t operator()(const Sha256Digest& digest) const;
};

// A reading of the whole mailbox that finds the repeated mails.
struct MailSurvey {
  MailBounds bounds;
  uint64_t number = 0;     // the mail being read; 0 before the first
  uint64_t line = 0;       // the mailbox lines surveyed
  uint64_t mail_line = 0;  // the line of the mail's separator
  Sha256 sha;
  bool has_id = false;  // a Message-Id with text was met in its header
  bool in_id = false;   // the header line being read is the Message-Id's
  std::string id;       // the Message-Id, as its first line with text has it
  bool unreadable = false;  // the mail is to be set aside
  std::unordered_set<Sha256Digest, DigestHash> taken;
  MailsToPassOver passed_over;
};
void SurveyLine(MailSurvey& survey, std::string_view raw_line,
                std::string_view seen_line);
// The header line just surveyed cannot be read: its mail is set aside.
void SetAsideThisMail(MailSurvey& survey);
// The mails to pass over, once every line has been surveyed.
[[nodiscard]] MailsToPassOver EndSurvey(MailSurvey& survey);

// The pass's side: which lines belong to a mail passed over.
struct MailSkip {
  MailBounds bounds;
  uint64_t number = 0;
  size_t next = 0;  // the next of the numbers to pass over
  bool passing_over = false;
};
[[nodiscard]] bool PassedOver(MailSkip& skip, const MailsToPassOver& mails,
                              std::string_view seen_line);

#endif  // MORVANE_SCRIPTGEN_REPEATS_H_
