// The phone-charge reporter: adds up the current month's call charges from
// the terminal program's telephone-charge log and mails the total to the
// local postmaster.
//
// The log is a DOS text file, one call a line. A line counts when its first
// seven bytes are the year and month of today ("2026.06" or "2026-06"); its
// charge in yen stands right-aligned in the five bytes from the charge
// column: 30 in a "tftel.tel" log, 35 in a "wterm.tel" log, the log's name
// alone telling which. A charge field that is not wholly a number adds 0;
// every other line is skipped. Each charge counts whole, the total is summed
// in 64 bits and shown with at least five digits. The report goes into the work
// file TMP "sorvidet.000", is handed to queue submission, and the work file is
// deleted whatever submission did.
#ifndef MORVANE_PHONECHARGE_REPORT_H_
#define MORVANE_PHONECHARGE_REPORT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/host.h"

inline constexpr char kReporterVersion[] = "0.0.3";

struct ReporterOptions {
  std::string TelLogName;  // empty unless -f gave it
  bool FileGiven = false;  // -f was met
};

// Reads the options from left to right. Prints the version line (-v), the
// usage line (-? or a letter without a meaning) or the -f message (-f with
// no value after it) and ends the program with exit code 0 then.
ReporterOptions ParseReporterOptions(int argc, char** argv);

enum class LogKind { kNeither, kTftel, kWterm };

// The layout of a log by its lower-cased name: "tftel.tel" in it gives
// tftel (tested first), "wterm.tel" wterm.
[[nodiscard]] LogKind LogKindOf(std::string_view lower_name);

// The month's sum over one log.
struct ChargeTally {
  std::string MonthPrefix;      // "2026.06"
  std::string MonthPrefixDash;  // "2026-06"
  size_t ChargeColumn = 0;      // 1-based column of the five-byte field
  int64_t MonthTotal = 0;       // yen
};

// A tally at 0 for the month of today in a log of the kind.
// REQUIRES: kind is not kNeither.
[[nodiscard]] ChargeTally StartTally(LogKind kind, const DosDateTime& today);

// Adds the charge of one log line when the line is of the tally's month.
void AddChargeLine(ChargeTally& tally, std::string_view line);

// The total with "0" added in front up to five digits; a longer total keeps
// all its digits.
[[nodiscard]] std::string TotalText(int64_t total);

// The report's one line: 23 spaces, "MM月DD日現在の通話料は、", the total and
// "円です.".
[[nodiscard]] std::string ReportLine(const DosDateTime& today, int64_t total);

// Writes the From, Subject and To lines of the report mail.
void WriteReportHeader(TextFile& work);

// The run: start line, the log read and summed, the report submitted, end
// line. A name of neither kind (an empty one too) gets the file-name message
// between the two lines and nothing is read or written. tel_log_name empty
// takes the sorvidet.telfile setting. File failures and a missing
// NETWORK.DEF end the program with exit code 5.
void RunPhoneReport(std::string_view tel_log_name, const DosDateTime& today);

#endif  // MORVANE_PHONECHARGE_REPORT_H_
