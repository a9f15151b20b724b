// What the capture of every item shares: where captured text goes, which
// item holds the work file, and the hand-over of a finished item to the
// queue.
#ifndef MORVANE_CONVERTER_CAPTURE_H_
#define MORVANE_CONVERTER_CAPTURE_H_

#include <string_view>

#include "converter/state.h"

// Writes one line to the capture output: the work file, or standard output
// in display mode.
void WriteCapture(TrackerState& state, std::string_view line);
// A new item takes the work file: a mail, billing mail or article still
// holding it is left unsubmitted, and the file is created empty (not in
// display mode), an open one closed first. Every capture starts its item
// here.
void TakeWorkFile(TrackerState& state);
// Hands the closed work file to queue submission, attachment markers off:
// everything captured was written by someone else.
void SubmitWorkFile(TrackerState& state);

// Whether an item's announcement is said in display mode too.
enum class Announce { kWhenSubmitted, kInDisplayToo };
// Ends a finished item. In display mode its text went to standard output,
// and close_line ends it there (then the announcement, kInDisplayToo);
// otherwise the announcement is said and the work file is submitted.
void FinishItem(TrackerState& state, std::string_view close_line,
                std::string_view announcement,
                Announce announce = Announce::kWhenSubmitted);

#endif  // MORVANE_CONVERTER_CAPTURE_H_
