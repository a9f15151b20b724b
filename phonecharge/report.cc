// The phone-charge reporter: options, the month's sum and the report mail.

#include "phonecharge/report.h"

#include <algorithm>

#include "common/config.h"
#include "common/numbers.h"
#include "common/options.h"
#include "common/sjis.h"
#include "common/submit.h"
#include "common/text.h"

namespace {

constexpr char kSynopsis[] =
    " [-v] | [-f FileName] | [-s StartDay] [-e EndDay]";

// The five bytes of a charge field.
constexpr size_t kChargeWidth = 5;
constexpr size_t kTftelColumn = 30;
constexpr size_t kWtermColumn = 35;

}  // namespace

ReporterOptions ParseReporterOptions(int argc, char** argv) {
  ReporterOptions options;
  // The report always covers the whole month: -s and -e are taken, and no
  // day is read.
  const OptionRow rows[] = {
      {.letter = 'f', .flag = &options.FileGiven, .value = &options.TelLogName},
      {.letter = 's'},
      {.letter = 'e'},
  };
  ReadOptions(
      {.version = kReporterVersion, .synopsis = kSynopsis, .rows = rows}, argc,
      argv);
  return options;
}

LogKind LogKindOf(std::string_view lower_name) {
  if (ContainsText(lower_name, "tftel.tel")) return LogKind::kTftel;
  if (ContainsText(lower_name, "wterm.tel")) return LogKind::kWterm;
  return LogKind::kNeither;
}

ChargeTally StartTally(LogKind kind, const DosDateTime& today) {
  ChargeTally tally;
  tally.MonthPrefix = ZeroPad(static_cast<uint32_t>(today.year), 4) + "." +
                      TwoDigits(today.month);
  tally.MonthPrefixDash = tally.MonthPrefix;
  std::replace(tally.MonthPrefixDash.begin(), tally.MonthPrefixDash.end(), '.',
               '-');
  tally.ChargeColumn = kind == LogKind::kTftel ? kTftelColumn : kWtermColumn;
  return tally;
}

void AddChargeLine(ChargeTally& tally, std::string_view line) {
  if (!StartsWith(line, tally.MonthPrefix) &&
      !StartsWith(line, tally.MonthPrefixDash))
    return;
  const size_t at = tally.ChargeColumn - 1;
  if (line.size() <= at) return;
  // The whole charge counts: a field of 65536 yen or more is not cut.
  tally.MonthTotal += TextToInt32(line.substr(at, kChargeWidth));
}

std::string TotalText(int64_t total) {
  const bool negative = total < 0;
  std::string digits = std::to_string(negative ? -total : total);
  if (digits.size() < kChargeWidth)
    digits.insert(0, kChargeWidth - digits.size(), '0');
  return negative ? "-" + digits : digits;
}

std::string ReportLine(const DosDateTime& today, int64_t total) {
  std::string line(23, ' ');
  line += TwoDigits(today.month);
  line += "月"_sj;
  line += TwoDigits(today.day);
  line += "日現在の通話料は、"_sj;
  line += TotalText(total);
  line += "円です."_sj;
  return line;
}

void WriteReportHeader(TextFile& work) {
  DosWriteLine(work, "From: " + ProgramAddress());
  DosWriteLine(work, "Subject: " + ProgramName() + " Wterm Tel Inf");
  DosWriteLine(work, "To: postmaster@" + LocalMailDomain());
}

void RunPhoneReport(std::string_view tel_log_name, const DosDateTime& today) {
  Say("start");
  std::string name(tel_log_name);
  if (name.empty()) name = TelFileSetting();
  name = LowerAscii(name);
  const LogKind kind = LogKindOf(name);
  if (kind == LogKind::kNeither) {
    Say("ファイル名は wterm.tel または tftel.tel のみです"_sj);
    Say("end");
    return;
  }
  ChargeTally tally = StartTally(kind, today);

  TextFile log, work;
  // A name on the command line is a host path; the setting's, a DOS name.
  if (tel_log_name.empty())
    OpenReadOrStop(log, name);
  else
    OpenTypedOrStop(log, name);
  const std::string work_name = WorkFileName();
  CreateWorkOrStop(work, work_name);
  WriteReportHeader(work);
  std::string line;
  while (DosReadLine(log, line)) AddChargeLine(tally, line);
  CloseOrStop(log);

  DosWriteLine(work, "");
  DosWriteLine(work, ReportLine(today, tally.MonthTotal));
  DosWriteLine(work, "");
  DosWriteLine(work, "------");
  DosWriteLine(
      work,
      std::string("Wterm の今月のアクセス電話料金をお知らせしました by "_sj) +
          ProgramName());
  // The report is generated text: no body line of it attaches a file. It is
  // read back through the descriptor it was written with.
  SubmitOpenMessage(work, AttachmentMarkers::kIgnore);
  CloseOrStop(work);
  EraseQuiet(work_name);
  Say("end");
}
