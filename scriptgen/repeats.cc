// Finding the mails of a mailbox delivered twice, and passing them over.

#include "scriptgen/repeats.h"

#include <cstring>
#include <utility>

#include "common/text.h"
#include "scriptgen/separator.h"

namespace {

// Finds repeats in two readings of a mailbox: the survey numbers the mails and lists those whose
// digest was met before, then the skip counts again and passes over the listed numbers. Both count
// through BeginsMail, so they must be given the same seen lines, or the numbers drift apart.
constexpr std::string_view kMessageId = "message-id:";

bool HasText(std::string_view text) {
  for (char c : text)
    if (!IsBlank(c)) return true;
  return false;
}

// The mail read so far is over: its digest is kept, or it is a repeat.
void EndMail(MailSurvey& survey) {
  if (survey.number == 0 || !survey.has_id) return;
  // insert gives false for a digest already held, so the first copy stays: equal mails 1, 2 and 4
  // list 2 and 4.
  if (!survey.taken.insert(Sha256End(survey.sha)).second)
    survey.repeats.numbers.push_back(survey.number);
}

}  // namespace

bool BeginsMail(MailBounds& bounds, std::string_view seen_line) {
  if (!bounds.in_header) {
    bounds.in_header = IsSeparatorLine(seen_line);
    return bounds.in_header;
  }
  if (seen_line.empty()) bounds.in_header = false;
  return false;
}

size_t DigestHash::operator()(const Sha256Digest& digest) const {
  size_t value;
  // SHA-256 bytes are evenly spread, so the first few serve as the hash.
  std::memcpy(&value, digest.data(), sizeof value);
  return value;
}

void SurveyLine(MailSurvey& survey, std::string_view raw_line,
                std::string_view seen_line) {
  if (BeginsMail(survey.bounds, seen_line)) {
    // Must come before the number and digest are reset for the new mail.
    EndMail(survey);
    ++survey.number;
    Sha256Begin(survey.sha);
    survey.has_id = survey.in_id = false;
    return;
  }
  if (survey.number == 0) return;
  Sha256AddPiece(survey.sha, raw_line);
  if (!survey.bounds.in_header) {
    survey.in_id = false;
    return;
  }
  // The Message-Id field, with the lines that continue it.
  if (survey.in_id && !raw_line.empty() && IsBlank(raw_line[0])) {
    // An id folded onto the next line counts too.
    survey.has_id |= HasText(raw_line);
    return;
  }
  survey.in_id =
      StartsWith(LowerAscii(raw_line.substr(0, kMessageId.size())), kMessageId);
  if (survey.in_id)
    survey.has_id |= HasText(raw_line.substr(kMessageId.size()));
}

RepeatedMails EndSurvey(MailSurvey& survey) {
  EndMail(survey);
  survey.number = 0;
  survey.taken.clear();
  return std::move(survey.repeats);
}

bool PassedOver(MailSkip& skip, const RepeatedMails& repeats,
                std::string_view seen_line) {
  if (BeginsMail(skip.bounds, seen_line)) {
    ++skip.number;
    // The numbers ascend, so one index moving forward is enough.
    skip.passing_over = skip.next < repeats.numbers.size() &&
                        repeats.numbers[skip.next] == skip.number;
    if (skip.passing_over) ++skip.next;
  }
  return skip.passing_over;
}
