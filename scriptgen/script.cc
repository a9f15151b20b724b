// The choosing step, the download log's reading and the request list's
// rebuild.

#include "scriptgen/script.h"

#include <algorithm>

#include "common/config.h"
#include "common/numbers.h"
#include "common/printable.h"
#include "common/text.h"
#include "host/host.h"
#include "scriptgen/files.h"

namespace {

// Only the length of this prefix is used, six bytes; whether a line really begins with it is not
// checked.
constexpr std::string_view kDownPrefix = "Down: ";

// The request text of a request line: from its seventh byte on.
std::string_view RequestTextOf(std::string_view request_line) {
  // The min keeps substr from throwing on a line shorter than the prefix: "Down" gives an empty
  // text.
  return request_line.substr(std::min(kDownPrefix.size(), request_line.size()));
}

// Both ways of reading the log end a key by this one test; they would give different answers if
// one of them had its own.
bool IsKeyEnd(char c) { return c == ',' || c == ')'; }

// Adds one log line to the tally of every key it names, once per key.
void TallyLogLine(LogIndex& index, std::string_view line, int64_t number) {
  // Works backwards from each "," or ")": for every key length in the index, the bytes just before
  // that place are looked up as a key. One pass over the line thus serves all requests. As in
  // LogLineNamesKey, what stands before the key does not matter.
  int32_t size = 0;
  bool size_read = false;
  for (size_t end = 0; end < line.size(); ++end) {
    if (!IsKeyEnd(line[end])) continue;
    // The lengths ascend, so the first one longer than the text before this place ends the search.
    for (size_t length : index.key_lengths) {
      if (length > end) break;
      auto found =
          index.keys.find(std::string(line.substr(end - length, length)));
      if (found == index.keys.end()) continue;
      KeyTally& tally = found->second;
      // A line naming the key twice, as in "(a,b) a,b)", counts once, as it does in IsNewRequest.
      if (tally.last_line == number) continue;
      tally.last_line = number;
      ++tally.count;
      // A size of 0 counts as not yet known, so a later line may still give it. The line's size is
      // parsed at most once, and only when some key needs it.
      if (tally.size == 0) {
        if (!size_read) size = LoggedSize(line);
        size_read = true;
        tally.size = size;
      }
    }
  }
}

// Without a download log there is no script, and nothing else would tell
// the user so: where requests wait in the list, one line on standard error
// names the missing setting and the list.
void SayNoDownloadLog(std::string_view list) {
  if (!ConfigValue("file", "brastin.downLog").empty()) return;  // "nul" chosen
  TextFile requests;
  if (!TryOpenRead(requests, list)) return;
  std::string line;
  const bool waiting = DosReadLine(requests, line);
  CloseOrStop(requests);
  if (!waiting) return;
  DosPrintErrorLine(ShortLine(
      ": no script written: " + DosHostPath(FindConfigFile()) +
      " has no \"file brastin.downLog\" setting; the download requests wait "
      "in " +
      DosHostPath(list)));
}

}  // namespace

// The directory settings are joined to the names as they come; no separator is put between them.
std::string RequestListName() { return BrastinSpoolSetting() + "morvane.spl"; }
std::string NewRequestListName() {
  return BrastinSpoolSetting() + "morvane.new";
}
std::string ScriptFileName() { return EnvDirectory("POST") + "morvane.sct"; }
std::string MessageFileName() { return EnvDirectory("POST") + "morvane.mes"; }
std::string MarkFileName() { return EnvDirectory("TMP") + "brastin.wk"; }

std::string RequestKey(std::string_view request_text) {
  size_t commas = 0;
  for (size_t i = 0; i < request_text.size(); ++i) {
    if (request_text[i] == ',' && ++commas == 3)
      return std::string(request_text.substr(0, i));
  }
  return std::string(request_text);
}

bool LogLineNamesKey(std::string_view log_line, std::string_view key) {
  // find would match an empty key at every place, and any line with a comma would then name it.
  if (key.empty()) return false;
  for (size_t at = log_line.find(key); at != std::string_view::npos;
       at = log_line.find(key, at + 1)) {
    // A key that ends the line does not count, since "," or ")" must follow it. The search goes on
    // one byte after a failed match, so overlapping occurrences are tried too.
    size_t end = at + key.size();
    if (end < log_line.size() && IsKeyEnd(log_line[end])) return true;
  }
  return false;
}

int32_t LoggedSize(std::string_view log_line) {
  size_t dollar = log_line.find('$');
  std::string_view digits =
      dollar == std::string_view::npos ? log_line : log_line.substr(dollar + 1);
  if (digits.empty()) return 0;
  // One byte that is no digit voids the whole size: "$00123 5" gives 0, not 123.
  for (char c : digits)
    if (c < '0' || c > '9') return 0;
  return TextToInt32(digits);
}

RequestCheck IsNewRequest(std::string_view log, std::string_view request_line) {
  const std::string key = RequestKey(RequestTextOf(request_line));
  RequestCheck check;
  TextFile file;
  if (!TryOpenRead(file, log)) return check;
  int count = 0;
  std::string line;
  while (DosReadLine(file, line)) {
    if (!LogLineNamesKey(line, key)) continue;
    ++count;
    if (check.size == 0) check.size = LoggedSize(line);
  }
  CloseOrStop(file);
  // One line is allowed because the log also holds the request's own line; a second one means that
  // it was requested before.
  check.is_new = count <= 1;
  return check;
}

LogIndex IndexDownloadLog(std::string_view log, std::string_view request_list) {
  LogIndex index;
  TextFile file;
  std::string line;
  if (TryOpenRead(file, request_list)) {
    while (DosReadLine(file, line)) {
      std::string key = RequestKey(RequestTextOf(line));
      // Empty keys stay out, and LookUpRequest then gives its default, which is what IsNewRequest
      // gives for them. A key listed twice shares one tally.
      if (!key.empty()) index.keys.emplace(key, KeyTally{});
    }
    CloseOrStop(file);
  }
  for (const auto& [key, tally] : index.keys)
    index.key_lengths.push_back(key.size());
  // The map yields its keys in no fixed order. unique needs equal lengths side by side, and
  // TallyLogLine needs them ascending.
  std::sort(index.key_lengths.begin(), index.key_lengths.end());
  index.key_lengths.erase(
      std::unique(index.key_lengths.begin(), index.key_lengths.end()),
      index.key_lengths.end());
  if (index.keys.empty() || !TryOpenRead(file, log)) return index;
  // Numbers start at 0, so the -1 of a fresh tally equals no line.
  for (int64_t number = 0; DosReadLine(file, line); ++number)
    TallyLogLine(index, line, number);
  CloseOrStop(file);
  return index;
}

RequestCheck LookUpRequest(const LogIndex& index,
                           std::string_view request_line) {
  RequestCheck check;
  auto found = index.keys.find(RequestKey(RequestTextOf(request_line)));
  if (found == index.keys.end()) return check;
  check.is_new = found->second.count <= 1;
  check.size = found->second.size;
  return check;
}

void WriteDownloadScript(LogReading reading) {
  const std::string list = RequestListName();
  EraseQuiet(BackupName(list));
  const std::string log = DownLogSetting();
  if (log == "nul") {
    SayNoDownloadLog(list);
    return;
  }
  TextFile requests;
  if (!TryOpenRead(requests, list)) return;
  TextFile marks;
  CreateWorkOrStop(marks, MarkFileName());
  const int64_t limit = MaxDownSizeSetting();
  LogIndex index;
  if (reading == LogReading::kIndexed) index = IndexDownloadLog(log, list);
  TextFile script;
  CreateOrStop(script, ScriptFileName());
  // The total is kept in 64 bits: two sizes within a large limit cannot
  // add up past it by wrapping round.
  int64_t running_total = 0;
  bool limit_passed = false;
  bool any_chosen = false;
  std::string line;
  while (DosReadLine(requests, line)) {
    std::string_view mark = "0";
    RequestCheck check = reading == LogReading::kIndexed
                             ? LookUpRequest(index, line)
                             : IsNewRequest(log, line);
    if (check.is_new && check.size <= limit) {
      if (!limit_passed) running_total += check.size;
      if (running_total <= limit) {
        // A list an earlier run left may hold a mail's control bytes.
        DosWriteLine(script, Printable(line));
        any_chosen = true;
      } else {
        limit_passed = true;
        mark = "1";
      }
    }
    DosWriteLine(marks, mark);
  }
  CloseOrStop(requests);
  CloseOrStop(script);
  if (!any_chosen) EraseQuiet(ScriptFileName());
  RebuildRequestList(marks, list);
}

void RebuildRequestList(TextFile& mark_file, std::string_view list) {
  BackupCopy(list);
  // The lines are read from the backup just made, which leaves the list itself untouched until the
  // new one is complete.
  const std::string backup_name = BackupName(list);
  const std::string new_name = NewRequestListName();
  TextFile backup, kept;
  OpenReadOrStop(backup, backup_name);
  // The marks are read back through the descriptor they were written with.
  RewindOrStop(mark_file);
  CreateOrStop(kept, new_name);
  std::string line, mark;
  while (DosReadLine(backup, line)) {
    DosReadLine(mark_file, mark);
    if (mark == "1") DosWriteLine(kept, line);
  }
  CloseOrStop(mark_file);
  EraseQuiet(DosFileName(mark_file));
  CloseOrStop(backup);
  CloseOrStop(kept);
  // The old list goes only once the new one is whole; a run stopped
  // between the two steps is finished by FinishStoppedRebuild.
  EraseQuiet(list);
  RenameOrStop(new_name, list);
}

void FinishStoppedRebuild() {
  const std::string new_name = NewRequestListName();
  if (!DosIsFile(new_name)) return;
  const std::string list = RequestListName();
  // With both files there, the new list may be cut short while the old one is still whole, so the
  // new one is dropped. With only the new one, the old was already removed and just the renaming
  // is left.
  if (DosIsFile(list)) {
    EraseQuiet(new_name);
    return;
  }
  RenameOrStop(new_name, list);
}
