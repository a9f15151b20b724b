// The separator line that begins a mail in a request mailbox, as the script
// generator's passes and its survey of repeated mails tell it: "From " at
// its start, ".", "@" and ":" in it, a blank and a weekday name, a month
// name between blanks. Only those four tests count: a body line that passes
// them all is taken for a separator too.
#ifndef MORVANE_SCRIPTGEN_SEPARATOR_H_
#define MORVANE_SCRIPTGEN_SEPARATOR_H_

#include <string_view>

[[nodiscard]] bool IsSeparatorLine(std::string_view line);

#endif  // MORVANE_SCRIPTGEN_SEPARATOR_H_
