// The screen tracker: follows which service screen each capture-log line
// belongs to and hands the lines it does not consume to the capture of the
// current screen (mail, billing, conference, data library). It owns which
// screens exclude each other: every change of screen goes through it.
#ifndef MORVANE_CONVERTER_TRACKER_H_
#define MORVANE_CONVERTER_TRACKER_H_

#include <string_view>

#include "converter/state.h"

// Consumes one log line.
void TrackLine(TrackerState& state, std::string_view line);
// Recognises a typed command in the echo; true when the line is consumed.
bool RecogniseCommand(TrackerState& state, std::string_view line);

#endif  // MORVANE_CONVERTER_TRACKER_H_
