// Mail capture: each electronic mail read on the service's mail screens
// becomes a local mail to the user.
#ifndef MORVANE_CONVERTER_MAIL_H_
#define MORVANE_CONVERTER_MAIL_H_

#include <string>
#include <string_view>

#include "converter/state.h"

// At the subject line of a received mail: takes the work file and writes
// the mail's header lines.
void StartMail(TrackerState& state, std::string_view subject_line);
// One later line of the mail; the after-reading prompt ends and submits it.
void CaptureMailLine(TrackerState& state, std::string_view line);
// "Sun, 05 Dec 93 09:30:00 JST" from "93/12/05 09:30".
std::string ConvertMailDate(std::string_view date);
// Weekday of YY/MM/DD, 0 = Sunday; YY above 90 is 19YY, else 20YY.
int WeekdayOf(std::string_view date);

#endif  // MORVANE_CONVERTER_MAIL_H_
