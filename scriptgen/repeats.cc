// Finding the mails of a mailbox delivered twice, and passing them over.

#include "scriptgen/repeats.h"

#include <cstring>
#include <utility>

#include "common/text.h"
#include "scriptgen/separator.h"

namespace {

// Lower case, since the start of a header line goes through LowerAscii before it is compared.
constexpr std::string_view kMessageId = "message-id:";

bool HasText(std::string_view text) {
  for (char c : text)
    if (!IsBlank(c)) return true;
  return false;
}

// The first line of a Message-Id's text, without the blanks around it.
std::string IdText(std::string_view text) {
  size_t start = 0, end = text.size();
  while (start < end && IsBlank(text[start])) ++start;
  while (end > start && IsBlank(text[end - 1])) --end;
  return std::string(text.substr(start, end - start));
}

// The mail read so far is over: it is set aside, or its digest is kept, or
// it is a repeat.
void EndMail(MailSurvey& survey) {
  if (survey.number == 0) return;
  MailsToPassOver& passed_over = survey.passed_over;
  // Tested before the digest is kept, so a mail set aside leaves nothing in taken and a later copy
  // is set aside in its turn instead of counting as a repeat.
  if (survey.unreadable) {
    passed_over.numbers.push_back(survey.number);
    passed_over.set_aside.push_back(
        {.number = survey.number, .line = survey.mail_line, .id = survey.id});
    return;
  }
  if (!survey.has_id) return;
  if (!survey.taken.insert(Sha256End(survey.sha)).second)
    passed_over.numbers.push_back(survey.number);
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

// The digest's first bytes only choose the bucket; the set still compares whole digests, so two
// that share these bytes stay apart.
size_t DigestHash::operator()(const Sha256Digest& digest) const {
  size_t value;
  std::memcpy(&value, digest.data(), sizeof value);
  return value;
}

void SurveyLine(MailSurvey& survey, std::string_view raw_line,
                std::string_view seen_line) {
  ++survey.line;
  if (BeginsMail(survey.bounds, seen_line)) {
    // Ends the mail before while number, id and digest are still its own; the resets below would
    // lose them. The return then keeps the new separator out of the digest.
    EndMail(survey);
    ++survey.number;
    survey.mail_line = survey.line;
    Sha256Begin(survey.sha);
    survey.has_id = survey.in_id = survey.unreadable = false;
    survey.id.clear();
    return;
  }
  if (survey.number == 0) return;
  Sha256AddPiece(survey.sha, raw_line);
  // The empty line that ends the header already counts as outside it, as BeginsMail has just
  // cleared in_header.
  if (!survey.bounds.in_header) {
    survey.in_id = false;
    return;
  }
  // The Message-Id field, with the lines that continue it.
  if (survey.in_id && !raw_line.empty() && IsBlank(raw_line[0])) {
    survey.has_id |= HasText(raw_line);
    if (survey.id.empty()) survey.id = IdText(raw_line);
    return;
  }
  survey.in_id =
      StartsWith(LowerAscii(raw_line.substr(0, kMessageId.size())), kMessageId);
  if (!survey.in_id) return;
  const std::string_view text = raw_line.substr(kMessageId.size());
  survey.has_id |= HasText(text);
  if (survey.id.empty()) survey.id = IdText(text);
}

// Call it after SurveyLine has taken the line and before the next separator, which clears the
// flag.
void SetAsideThisMail(MailSurvey& survey) {
  if (survey.number > 0) survey.unreadable = true;
}

// No separator follows the last mail, so it is ended here.
MailsToPassOver EndSurvey(MailSurvey& survey) {
  EndMail(survey);
  survey.number = 0;
  survey.taken.clear();
  return std::move(survey.passed_over);
}

// Needs numbers in ascending order, and the same seen lines as the survey so that both count
// alike. With numbers {2}, mail 1 leaves next at 0, mail 2 matches and moves it to 1, and mail 3
// finds none left.
bool PassedOver(MailSkip& skip, const MailsToPassOver& mails,
                std::string_view seen_line) {
  if (BeginsMail(skip.bounds, seen_line)) {
    ++skip.number;
    skip.passing_over = skip.next < mails.numbers.size() &&
                        mails.numbers[skip.next] == skip.number;
    if (skip.passing_over) ++skip.next;
  }
  return skip.passing_over;
}
