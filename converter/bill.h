// Billing capture: the billing screens of a call become one mail.
#ifndef MORVANE_CONVERTER_BILL_H_
#define MORVANE_CONVERTER_BILL_H_

#include <string_view>

#include "converter/state.h"

// At the go bill command, once the tracker has left the other screens:
// takes the work file and starts the mail.
void StartBillMail(TrackerState& state);
// One billing screen line; the daily-information prompt ends the mail.
void CaptureBillLine(TrackerState& state, std::string_view line);

#endif  // MORVANE_CONVERTER_BILL_H_
