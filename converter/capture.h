// What the capture of every item shares: where captured text goes, which
// item holds the work file, the digest of its captured text, and the
// hand-over of a finished item to the queue, where an item an earlier run
// queued is held back.
#ifndef MORVANE_CONVERTER_CAPTURE_H_
#define MORVANE_CONVERTER_CAPTURE_H_

#include <string_view>

#include "common/history.h"
#include "converter/state.h"

// The mark on the line of an item held back, and what the end of the run
// says of them.
inline constexpr std::string_view kQueuedBeforeMark = " (キュー済み)"_sj;
std::string HeldBackLine(uint64_t items);

// Writes one line to the capture output: the work file, or standard output
// in display mode, every control byte (TAB alone stays) shown as "?".
void WriteCapture(TrackerState& state, std::string_view line);
// The same for a line of captured text, which the item's digest takes.
void WriteCaptured(TrackerState& state, std::string_view line);
// Captured text that makes the item what it is without being written as it
// stands (a mail's header values, the forum and room of a message). Display
// mode queues nothing and digests nothing.
void DigestCaptured(TrackerState& state, std::string_view text);
// A new item of the kind takes the work file: a mail, billing mail or
// article still holding it is left unsubmitted, and the file is emptied
// (not in display mode): created at the run's first item, or after an item
// closed it, and kept open from item to item. Every capture starts its item
// here.
void TakeWorkFile(TrackerState& state, ItemKind kind);
// Prints the item's line (line, the text after the program name) and hands
// the work file to queue submission, attachment markers off:
// everything captured was written by someone else. An item the history
// holds from an earlier run gets the line with kQueuedBeforeMark and is not
// queued, unless the run queues every item again (QueueAgain).
void SubmitWorkFile(TrackerState& state, std::string_view line);

// Whether an item's announcement is said in display mode too.
enum class Announce { kWhenSubmitted, kInDisplayToo };
// Ends a finished item. In display mode its text went to standard output,
// and close_line ends it there (then the announcement, kInDisplayToo);
// otherwise the announcement is said and the work file is submitted.
void FinishItem(TrackerState& state, std::string_view close_line,
                std::string_view announcement,
                Announce announce = Announce::kWhenSubmitted);

#endif  // MORVANE_CONVERTER_CAPTURE_H_
