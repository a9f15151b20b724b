// Data library capture: each library list or date-scan listing shown
// becomes a list article in the group of its forum and library.
#ifndef MORVANE_CONVERTER_LIBRARY_H_
#define MORVANE_CONVERTER_LIBRARY_H_

#include <string_view>

#include "converter/state.h"

// One line while the data library screens show.
void CaptureLibraryLine(TrackerState& state, std::string_view line);

#endif  // MORVANE_CONVERTER_LIBRARY_H_
