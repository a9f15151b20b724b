// The screen tracker: follows which service screen each capture-log line
// belongs to and hands the lines it does not consume to the capture of the
// current screen (mail, billing, conference, data library).
//
// TrackerState is the converter's one state record for the run. It also
// carries the run context fixed before the first line (call date, work file,
// top newsgroup level, display mode). All texts are Shift-JIS bytes compared
// exactly.
#ifndef MORVANE_CONVERTER_TRACKER_H_
#define MORVANE_CONVERTER_TRACKER_H_

#include <string>
#include <string_view>

#include "host/host.h"

struct TrackerState {
  // Run context, fixed for the run.
  bool DisplayOnly = false;  // captured text goes to standard output
  std::string CallDate;      // YY/MM/DD HH:MM of the log's last change
  std::string WorkFileName;  // TMP, the program name and ".000"
  TextFile WorkFile;         // open while an item is being captured
  std::string TopGroup;      // top newsgroup level, ending in "."
  int ListOrdinal = 0;       // list articles opened in this run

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

// Consumes one log line.
void TrackLine(TrackerState& state, std::string_view line);
// Clears the screen flags and the article flags; closes nothing, so an item
// in progress is abandoned.
void ResetTracker(TrackerState& state);
// Recognises a typed command in the echo; true when the line is consumed.
bool RecogniseCommand(TrackerState& state, std::string_view line);
// A typed value as the service took it: what follows the last backspace.
std::string AfterLastBackspace(std::string_view text);

#endif  // MORVANE_CONVERTER_TRACKER_H_
