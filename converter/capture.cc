// Capture output and hand-over of items.

#include "converter/capture.h"

#include "common/config.h"
#include "common/submit.h"
#include "common/text.h"

void WriteCapture(TrackerState& state, std::string_view line) {
  if (state.DisplayOnly)
    DosPrintLine(line);
  else
    DosWriteLine(state.WorkFile, line);
}

void TakeWorkFile(TrackerState& state) {
  StartItemSettings();  // NETWORK.DEF is looked at again for this item
  state.MailOpen = state.BillMode = state.ArticleOpen = false;
  if (state.DisplayOnly) return;
  CloseOrStop(state.WorkFile);  // closing a closed file does nothing
  CreateWorkOrStop(state.WorkFile, state.WorkFileName);
}

// The work file is read back through the descriptor it was written with,
// then closed.
void SubmitWorkFile(TrackerState& state) {
  SubmitOpenMessage(state.WorkFile, AttachmentMarkers::kIgnore);
  CloseOrStop(state.WorkFile);
  ++state.ItemsSubmitted;
}

void FinishItem(TrackerState& state, std::string_view close_line,
                std::string_view announcement, Announce announce) {
  if (state.DisplayOnly) {
    DosPrintLine(close_line);
    if (announce == Announce::kInDisplayToo) Say(announcement);
    return;
  }
  Say(announcement);
  SubmitWorkFile(state);
}
