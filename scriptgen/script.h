// The files a call is driven from, and the step that chooses the downloads.
//
// The request list "morvane.spl" (brastin.SpoolDir) holds the "Down: " lines
// still to be done; the download log (brastin.downLog, "nul" by default)
// holds one line per request ever accepted, with its size; the script file
// "morvane.sct" and the message file "morvane.mes" lie in POST's directory.
// WriteDownloadScript copies the new requests of the list, in order, into
// the script while their total stays within brastin.MaxdownSize, keeps for a
// later call the new ones that did not fit, and drops those requested before
// and those larger than the limit by themselves; a control byte of a
// chosen line stands as "?" in the script. A request counts as new
// when at most one log line names its key; the log is read once per run.
// The list is replaced whole: the kept requests are written to
// "morvane.new" beside it, which then takes the list's name.
#ifndef MORVANE_SCRIPTGEN_SCRIPT_H_
#define MORVANE_SCRIPTGEN_SCRIPT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/host.h"

std::string RequestListName();
std::string NewRequestListName();
std::string ScriptFileName();
std::string MessageFileName();
std::string MarkFileName();

// How the choosing step reads the download log: once for all requests (the
// program), or once per request as the plain reading does (for comparison).
enum class LogReading { kIndexed, kPerRequest };

// REQUIRES: called at the end of every download pass.
void WriteDownloadScript(LogReading reading = LogReading::kIndexed);

// The request text up to its third ","; the whole text with fewer.
[[nodiscard]] std::string RequestKey(std::string_view request_text);
// The key stands in the log line followed by "," or ")".
[[nodiscard]] bool LogLineNamesKey(std::string_view log_line,
                                   std::string_view key);
// The digits after the first "$" (the whole line without one); 0 for an
// empty text, any other byte, or a value past 32 bits.
[[nodiscard]] int32_t LoggedSize(std::string_view log_line);

struct RequestCheck {
  bool is_new = true;
  int32_t size = 0;
};
// Reads the log for one request line: new when at most one log line names
// its key, with the first non-zero size of those lines. A log that cannot
// be read makes every request new with size 0.
[[nodiscard]] RequestCheck IsNewRequest(std::string_view log,
                                        std::string_view request_line);

// What IsNewRequest gives, for every request of the list, from one reading
// of the log.
struct KeyTally {
  int count = 0;
  int32_t size = 0;
  int64_t last_line = -1;  // the log line counted last
};
struct LogIndex {
  std::unordered_map<std::string, KeyTally> keys;
  std::vector<size_t> key_lengths;  // the distinct lengths, for the lookup
};
[[nodiscard]] LogIndex IndexDownloadLog(std::string_view log,
                                        std::string_view request_list);
[[nodiscard]] RequestCheck LookUpRequest(const LogIndex& index,
                                         std::string_view request_line);

// Keeps the lines of the list whose mark is "1"; the list before it goes to
// its backup. The mark file is the one this run wrote and holds open, read
// from its start; it is closed and deleted.
void RebuildRequestList(TextFile& marks, std::string_view list);

// Puts back a list whose replacement was stopped between the removal of the
// old list and the renaming of the new one; drops a new list left unfinished.
void FinishStoppedRebuild();

#endif  // MORVANE_SCRIPTGEN_SCRIPT_H_
