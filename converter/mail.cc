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
#include "common/runner.h"
#include "common/sjis.h"
#include "common/text.h"
#include "converter/article.h"
#include "converter/capture.h"

namespace {

constexpr std::string_view kContinuePrompt = "続き (改行で表示　E:終了)"_sj;
constexpr std::string_view kPrompt = "＞"_sj;
constexpr std::string_view kAfterReading = "受信後 (1:削除"_sj;

// Bytes first to last of the text (counting from 1), as far as it has them.
std::string_view Columns(std::string_view text, size_t first, size_t last) {
  if (first - 1 >= text.size()) return {};
  return text.substr(first - 1, last - first + 1);
}

std::string ServiceAddress(std::string_view member_id) {
  return std::string(member_id) + "@" + std::string(kServiceDomain);
}

// Days from 1970-01-01 in the Gregorian calendar. A month outside 1-12 runs
// on into the years around, a day outside the month into the months around.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  int64_t shift = month >= 1 ? (month - 1) / 12 : -((12 - month) / 12);
  year += shift;
  month -= shift * 12;
  year -= month <= 2;
  int64_t era = (year >= 0 ? year : year - 399) / 400;
  int64_t year_of_era = year - era * 400;
  int64_t day_of_year =
      (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

}  // namespace

void StartMail(TrackerState& state, std::string_view subject_line) {
  // The mail takes the work file: an article still open is ended first, as
  // before the billing mail, and a billing mail still being shown is left.
  CloseArticle(state);
  state.BillMode = false;
  StartWorkFile(state);
  const std::string& header = state.LastMailLine;
  state.MemberId = std::string(Columns(header, 23, 30));
  std::string address = ServiceAddress(state.MemberId);
  std::string_view subject =
      subject_line.size() > 10 ? subject_line.substr(10) : std::string_view();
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
    WriteCapture(state, line);
    return;
  }
  state.MailOpen = state.MailListMode = false;
  if (state.DisplayOnly) {
    DosPrintLine("----- close -----");
    return;
  }
  Say("Mail Recevie: " + ServiceAddress(state.MemberId));
  SubmitWorkFile(state);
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
  int64_t days = DaysFromCivil(year, TextToInt(Columns(date, 4, 5)),
                               TextToInt(Columns(date, 7, 8)));
  int64_t weekday = (days + 4) % 7;  // 1970-01-01 was a Thursday
  return static_cast<int>(weekday < 0 ? weekday + 7 : weekday);
}
