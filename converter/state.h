// The converter's state for a run, below every screen: the one state record
// TrackerState, the pieces every screen reads the log with (the prompt
// character, 1-based byte columns, a typed value after its last backspace,
// the echo of a number a menu asked for) and the run's start and end.
//
// TrackerState carries the run context fixed before the first line (call
// date, work file, top newsgroup level, display mode), the screen flags, the
// place values and the open item. Screens read and change it; which screens
// exclude each other is owned by the tracker, which item holds the work file
// by the capture output. All texts are Shift-JIS bytes compared exactly.
#ifndef MORVANE_CONVERTER_STATE_H_
#define MORVANE_CONVERTER_STATE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "common/article_headers.h"
#include "common/history.h"
#include "common/sjis.h"
#include "common/threads.h"
#include "host/host.h"

inline constexpr char kConverterVersion[] = "0.4.0";

// The prompt character: the service's prompts end in it and the echo of
// what was typed follows it.
inline constexpr std::string_view kPrompt = "＞"_sj;

struct TrackerState {
  // Run context, fixed for the run.
  bool DisplayOnly = false;     // captured text goes to standard output
  bool QueueAgain = false;      // items queued before are queued again (-r)
  std::string CallDate;         // YY/MM/DD HH:MM of the log's last change
  std::string WorkFileName;     // TMP, the program name and ".000"
  TextFile WorkFile;            // open while an item is being captured
  std::string TopGroup;         // top newsgroup level, ending in "."
  std::string PathUser;         // the user an article's Path names
  int ListOrdinal = 0;          // list articles opened in this run
  uint64_t ItemsSubmitted = 0;  // items handed to the queue in this run
  uint64_t ItemsHeldBack = 0;   // items not queued: an earlier run did
  ItemDigest Item;              // of the open item's captured text
  MessageThread Thread;         // of the open message article

  // Screen flags.
  bool ForumMenuActive = false;
  bool ConferenceMode = false;
  bool RoomNumberPending = false;
  bool LibraryMode = false;
  bool LibraryNumberPending = false;
  bool DateScanMode = false;
  bool MailListMode = false;
  bool MailOpen = false;
  bool BillMode = false;
  bool ContinuePromptSeen = false;
  bool CallEnded = false;
  bool ScreenSeen = false;  // a screen of the service was recognised

  // Place values.
  std::string ForumTitle;
  std::string ForumCode;
  std::string RoomNumber;
  std::string LibraryNumber;
  std::string LastMailLine;

  // Captured header values; emptied when the run starts, never by
  // ResetTracker.
  std::string MemberId;
  std::string HandleName;
  std::string MessageSubject;
  std::string MessageNumber;

  // Article state.
  bool ArticleOpen = false;
  bool CaptureOn = false;
  bool ArticleHasBody = false;
  bool ListArticle = false;
  std::string Newsgroup;
  std::string AuthorId;
  std::string AuthorHandle;
};

// Sets the run context (work file name, top group from the settings) and
// clears the flags, before the log's first line.
void StartRun(TrackerState& state, bool display_only, std::string call_date);
// The user an article's Path names: USER, or when that is unset or empty
// (cron, a service) the login name of the process's user. Taken once into
// state.PathUser; ends the program with exit code 5 when neither is known,
// since an article must never go out with an empty Path.
const std::string& PathUserOrStop(TrackerState& state);
// Queued mail goes to the local user's address, made of the Hostname and
// Domainname settings: ends the program with exit code 5, before anything
// is converted, when either is missing.
void CheckLocalAddressOrStop();
// After the log's last line: an item still open is dropped with its file.
void EndRun(TrackerState& state);
// Clears the screen flags and the article flags; closes nothing, so an item
// in progress is abandoned.
void ResetTracker(TrackerState& state);

// Column numbers of a line count from 1; kToEnd as the last column takes the
// rest of the line.
inline constexpr size_t kToEnd = std::string_view::npos;
// Columns first to last of the text, as many of them as it has; empty when
// first is 0 or past the end.
std::string_view Columns(std::string_view text, size_t first,
                         size_t last = kToEnd);

// A typed value as the service took it: what follows the last backspace.
std::string AfterLastBackspace(std::string_view text);
// The echo of a number a menu asked for: when pending and the line is an
// echo, the typed value goes to number and pending ends. True when the line
// was taken so.
bool TakePendingNumber(std::string_view line, bool& pending,
                       std::string& number);
// A member's mail address: the member ID, "@" and the service's domain.
std::string MemberAddress(std::string_view member_id);

#endif  // MORVANE_CONVERTER_STATE_H_
