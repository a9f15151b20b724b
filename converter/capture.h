// What the capture of every item shares: where captured text goes, the
// service's mail domain, and the hand-over of a finished item to the queue.
#ifndef MORVANE_CONVERTER_CAPTURE_H_
#define MORVANE_CONVERTER_CAPTURE_H_

#include <string_view>

#include "converter/tracker.h"

// The online service's mail domain: member ID, "@" and this is a mail
// address.
inline constexpr std::string_view kServiceDomain = "niftyserve.or.jp";

// Writes one line to the capture output: the work file, or standard output
// in display mode.
void WriteCapture(TrackerState& state, std::string_view line);
// Creates the work file empty for a new item (not in display mode); an open
// work file is closed first.
void StartWorkFile(TrackerState& state);
// Hands the closed work file to queue submission, attachment markers off:
// everything captured was written by someone else.
void SubmitWorkFile(TrackerState& state);

#endif  // MORVANE_CONVERTER_CAPTURE_H_
