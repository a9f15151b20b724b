// The screen tracker.

#include "converter/tracker.h"

void TrackLine(TrackerState& state, std::string_view line) {
  (void)state;
  (void)line;
}

void ResetTracker(TrackerState& state) {
  state.ForumMenuActive = state.ConferenceMode = state.RoomNumberPending =
      false;
  state.LibraryMode = state.LibraryNumberPending = state.DateScanMode = false;
  state.MailListMode = state.MailOpen = state.BillMode = false;
  state.ContinuePromptSeen = state.CallEnded = false;
  state.ArticleOpen = state.ArticleHasBody = state.ListArticle = false;
}

bool RecogniseCommand(TrackerState& state, std::string_view line) {
  (void)state;
  (void)line;
  return false;
}

std::string AfterLastBackspace(std::string_view text) {
  size_t at = text.rfind('\b');
  return std::string(at == std::string_view::npos ? text : text.substr(at + 1));
}
