// Mail capture: a received mail from its subject line to the prompt shown
// after reading it.
//
// The service's mail header line, the last line before the subject line, is
// read by columns: the sender's handle in bytes 5-20, the member ID in bytes
// 23-30 and the date YY/MM/DD HH:MM in bytes 41-55. A short line gives short
// or empty values.

#include "converter/mail.h"

#include <cstdint>

#include "common/config.h"
#include "common/dates.h"
#include "common/numbers.h"
#include "common/sjis.h"
#include "common/text.h"
#include "converter/article.h"
#include "converter/capture.h"

namespace {

constexpr std::string_view kContinuePrompt = "続き (改行で表示　E:終了)"_sj;
constexpr std::string_view kAfterReading = "受信後 (1:削除"_sj;

}  // namespace

void StartMail(TrackerState& state, std::string_view subject_line) {
  // The mail takes the work file: a billing mail still being shown is left.
  // The mail screens were entered by leaving every other, which ended any
  // article.
  TakeWorkFile(state, ItemKind::kMail);
  state.MailOpen = true;
  const std::string& header = state.LastMailLine;
  state.MemberId = std::string(Columns(header, 23, 30));
  std::string address = MemberAddress(state.MemberId);
  std::string_view subject =
      subject_line.size() > 10 ? subject_line.substr(10) : std::string_view();
  // The mail is its sender, date, subject and body; its place in the list
  // of the call is not.
  DigestCaptured(state, Columns(header, 5, 20));
  DigestCaptured(state, state.MemberId);
  DigestCaptured(state, Columns(header, 41, 55));
  DigestCaptured(state, subject);
  WriteCapture(state, "From: " + address);
  WriteCapture(state, "Reply-To: " + address);
  WriteCapture(state, "X-From: " + std::string(Columns(header, 5, 20)));
  WriteCapture(state, "Date: " + ConvertMailDate(Columns(header, 41, 55)));
  WriteCapture(state, "Subject: " + std::string(subject));
  WriteCapture(state, "To: " + LocalAddress());
  WriteCapture(state, "");
}

void CaptureMailLine(TrackerState& state, std::string_view line) {
  if (StartsWith(line, kContinuePrompt) || StartsWith(line, kPrompt)) return;
  if (!StartsWith(line, kAfterReading)) {
    WriteCaptured(state, line);
    return;
  }
  state.MailOpen = state.MailListMode = false;
  FinishItem(state, "----- close -----",
             "Mail Recevie: " + MemberAddress(state.MemberId));
}

std::string ConvertMailDate(std::string_view date) {
  std::string result(DayName(WeekdayOf(Columns(date, 1, 8))));
  result += ", ";
  result += Columns(date, 7, 8);
  result += " ";
  result += MonthName(TextToInt(Columns(date, 4, 5)));
  result += " ";
  result += Columns(date, 1, 2);
  result += " ";
  result += Columns(date, 10, 14);
  result += ":00 JST";
  return result;
}

int WeekdayOf(std::string_view date) {
  int year = TextToInt(Columns(date, 1, 2));
  year += year > 90 ? 1900 : 2000;
  int64_t days = DosDaysFromCivil(year, TextToInt(Columns(date, 4, 5)),
                                  TextToInt(Columns(date, 7, 8)));
  int64_t weekday = (days + 4) % 7;  // 1970-01-01 was a Thursday
  return static_cast<int>(weekday < 0 ? weekday + 7 : weekday);
}
