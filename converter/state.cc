// The converter's run state and the log-reading pieces every screen shares.

#include "converter/state.h"

#include <utility>

#include "common/config.h"
#include "common/exit_codes.h"
#include "common/printable.h"
#include "common/stop.h"
#include "common/text.h"

// Prepares, resets and ends the TrackerState that the screens share, and cuts typed values and
// columns out of log lines. StartRun must come before the first line and EndRun after the last;
// the two checks between them stop the program when a user or address setting is missing.
// ResetTracker also serves in mid-run, so it leaves the run context and place values alone.
void StartRun(TrackerState& state, bool display_only, std::string call_date) {
  state.CallDate = std::move(call_date);
  state.WorkFileName = WorkFileName();
  ResetTracker(state);
  state.DisplayOnly = display_only;
  state.TopGroup = TopGroupSetting();
}

const std::string& PathUserOrStop(TrackerState& state) {
  if (!state.PathUser.empty()) return state.PathUser;
  state.PathUser = DosGetEnv("USER");
  if (state.PathUser.empty()) state.PathUser = DosLoginName();
  if (state.PathUser.empty())
    Stop(ProgramLine("USER が空で, このプロセスのユーザーのログイン名も"
                     "ありません: 記事の Path が作れません."_sj),
         kExitFile);
  return state.PathUser;
}

void CheckLocalAddressOrStop() {
  std::string missing;
  if (HostnameSetting().empty()) missing = "Hostname";
  // With both settings missing the message names them joined: "Hostname と Domainname".
  if (DomainnameSetting().empty())
    missing += missing.empty() ? std::string("Domainname")
                               : std::string(" と Domainname"_sj);
  if (missing.empty()) return;
  Stop(ProgramLine(
           Printable(DosHostPath(FindConfigFile())) +
           std::string(" に define "_sj) + missing +
           std::string(" がありません: 受信メールの宛先が作れません."_sj)),
       kExitFile);
}

void EndRun(TrackerState& state) {
  // Display mode leaves the work file's name untouched on disk.
  if (state.DisplayOnly) return;
  (void)DosClose(state.WorkFile);
  EraseQuiet(state.WorkFileName);
}

void ResetTracker(TrackerState& state) {
  state.ForumMenuActive = state.ConferenceMode = state.RoomNumberPending =
      false;
  state.LibraryMode = state.LibraryNumberPending = state.DateScanMode = false;
  state.MailListMode = state.MailOpen = state.BillMode = false;
  // Clearing CallEnded lets a further call in the same log be captured after a bye.
  state.ContinuePromptSeen = state.CallEnded = false;
  state.ArticleOpen = state.ArticleHasBody = state.ListArticle = false;
}

std::string_view Columns(std::string_view text, size_t first, size_t last) {
  // Rules out first 0, which would wrap below, and a start past the end, where substr throws.
  // Columns 2 to 4 of "ABCDE" are "BCD".
  if (first == 0 || first > text.size() || last < first) return {};
  return text.substr(first - 1, last - first + 1);
}

std::string AfterLastBackspace(std::string_view text) {
  size_t at = text.rfind('\b');
  // Everything before the last backspace goes, not one character for each: "12\b3" gives "3".
  return std::string(at == std::string_view::npos ? text : text.substr(at + 1));
}

bool TakePendingNumber(std::string_view line, bool& pending,
                       std::string& number) {
  // Other lines leave pending set, so the number may come several lines after its menu. A bare
  // prompt counts as an echo and gives an empty number.
  if (!pending || !StartsWith(line, kPrompt)) return false;
  pending = false;
  number = AfterLastBackspace(line.substr(kPrompt.size()));
  return true;
}

std::string MemberAddress(std::string_view member_id) {
  return std::string(member_id) + "@" + std::string(kServiceDomain);
}
