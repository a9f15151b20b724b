// Conference capture: each conference message read becomes a news article
// in the group of its forum and room.
#ifndef MORVANE_CONVERTER_CONFERENCE_H_
#define MORVANE_CONVERTER_CONFERENCE_H_

#include <string>
#include <string_view>

#include "converter/state.h"

enum class HeaderLayout { kNone, kShort, kLong };

// One line while the conference screens show.
void CaptureConferenceLine(TrackerState& state, std::string_view line);
// Tells a message header line by its byte columns; for a header line sets
// MessageNumber, MemberId, HandleName and MessageSubject.
HeaderLayout ClassifyHeaderLine(TrackerState& state, std::string_view line);
// The answer typed after the prompt character, lower case, after the last
// backspace; empty for a bare prompt or a line that is not an echo.
std::string PromptAnswer(std::string_view line);

#endif  // MORVANE_CONVERTER_CONFERENCE_H_
