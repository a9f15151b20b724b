// Capture output, the items' digests and their hand-over to the queue.

#include "converter/capture.h"

#include <algorithm>

#include "common/config.h"
#include "common/printable.h"
#include "common/queue.h"
#include "common/submit.h"
#include "common/text.h"

std::string HeldBackLine(uint64_t items) {
  return std::string("キュー済みのため入れなかった項目: "_sj) +
         std::to_string(items) + std::string(" 件 (-r で入れ直します)"_sj);
}

// What the service sent may hold terminal sequences (ESC, BEL, a title
// sequence): no control byte reaches the mail or article, nor the screen.
void WriteCapture(TrackerState& state, std::string_view line) {
  const bool plain = std::none_of(line.begin(), line.end(), [](char c) {
    return IsControlByte(static_cast<unsigned char>(c));
  });
  const std::string masked = plain ? std::string() : Printable(line);
  const std::string_view text = plain ? line : std::string_view(masked);
  if (state.DisplayOnly)
    DosPrintLine(text);
  else
    DosWriteLine(state.WorkFile, text);
}

void WriteCaptured(TrackerState& state, std::string_view line) {
  DigestCaptured(state, line);
  WriteCapture(state, line);
}

void DigestCaptured(TrackerState& state, std::string_view text) {
  if (state.DisplayOnly) return;  // nothing is queued, so no key is taken
  AddItemText(state.Item, text);
}

void TakeWorkFile(TrackerState& state, ItemKind kind) {
  StartItemSettings();  // NETWORK.DEF is looked at again for this item
  state.MailOpen = state.BillMode = state.ArticleOpen = false;
  BeginItemDigest(state.Item, kind);
  state.Thread = MessageThread{};
  if (state.DisplayOnly) return;
  // The work file made for the run's first item serves every item after it:
  // its text stays in its block, so emptying it for the next costs no call.
  if (DosEmpty(state.WorkFile) == kDosDone) return;
  CloseOrStop(state.WorkFile);  // closing a closed file does nothing
  CreateWorkOrStop(state.WorkFile, state.WorkFileName);
  DosHoldInBlock(state.WorkFile);
}

// The work file is read back through the descriptor it was written with,
// and stays open for the next item. The lookup, the pairs and the record are
// made under one hold of the queue lock: two runs at once queue an item once.
// What was printed goes out before the lock is taken, so that a reader who does
// not read on (a pager) holds up this run alone, never the queue.
void SubmitWorkFile(TrackerState& state, std::string_view line) {
  const ItemKey key = EndItemDigest(state.Item);
  DosFlushOutput();
  LockQueue();
  // A message is remembered in its thread once it is queued, or when an
  // earlier run queued it.
  if (!state.QueueAgain && QueuedBefore(key)) {
    if (state.Thread.placed) RememberMessage(state.Thread);
    UnlockQueue();
    Say(Printable(line) + std::string(kQueuedBeforeMark));
    ++state.ItemsHeldBack;
    return;
  }
  Say(Printable(line));
  BeginItem(key);
  SubmitOpenMessage(state.WorkFile, AttachmentMarkers::kIgnore);
  if (EndItem() && state.Thread.placed) RememberMessage(state.Thread);
  UnlockQueue();
  ++state.ItemsSubmitted;
}

void FinishItem(TrackerState& state, std::string_view close_line,
                std::string_view announcement, Announce announce) {
  if (state.DisplayOnly) {
    DosPrintLine(Printable(close_line));
    if (announce == Announce::kInDisplayToo) Say(Printable(announcement));
    return;
  }
  SubmitWorkFile(state, announcement);
}
