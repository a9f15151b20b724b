// The console rule of the host layer, its pieces open to the host's own
// units and tests: whether the console is UTF-8, from the MORVANE_CONSOLE
// setting, whether standard output is a terminal and the locale's
// character set; when an input is read back from UTF-8; and whether file
// names on the host are UTF-8. Not for the programs: they use the console
// services of host.h. The console sits below the host's file units: it
// calls none of them.
#ifndef MORVANE_HOST_CONSOLE_H_
#define MORVANE_HOST_CONSOLE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace host_detail {

// What MORVANE_CONSOLE asks for: "sjis", "utf8", or the rule ("auto",
// unset, anything else). Letter case does not matter.
enum class ConsoleSetting { kAuto, kSjis, kUtf8 };
ConsoleSetting ConsoleSettingOf(std::string_view value);

// True for a character set name that means UTF-8 ("UTF-8", "utf8", ...).
bool CodesetIsUtf8(std::string_view codeset);

// The rule, pure: true when the setting forces UTF-8, or leaves it to the
// rule and standard output is a terminal whose character set is UTF-8.
bool ConsoleIsUtf8(ConsoleSetting setting, bool output_is_terminal,
                   std::string_view codeset);

// True when what is read from an input of the console is UTF-8 to be read
// back: the console is UTF-8 and the input is a terminal, or UTF-8 is
// forced.
bool InputIsUtf8(ConsoleSetting setting, bool console_is_utf8,
                 bool input_is_terminal);

// The locale's character set, as nl_langinfo gives it once LC_CTYPE is set
// from the environment; when the environment names a locale this host does
// not have, the character set its name ends in ("ja_JP.UTF-8" -> "UTF-8").
// The C library's own locale is left as "C".
std::string LocaleCodeset();

// Decides the rule for this run, and how host file names are written;
// called by DosStart.
void StartConsole();
// Shows a lead byte printed last, which no trail byte can follow any more;
// called by DosExit.
void EndConsole();

// True when file names on this host are UTF-8: the locale's character set
// (LC_ALL, LC_CTYPE, LANG) is UTF-8, as StartConsole found it. The host
// layer then converts names at its boundary (host_names.cc).
bool NamesAreUtf8();

// How an answer is read from an input of the console in this run: whether
// it is UTF-8 to be read back (InputIsUtf8 with this run's rule), how many
// bytes of its line are read, and the answer as read back into Shift-JIS
// and cut to its first 255 bytes (unchanged when it is not UTF-8).
bool AnswerIsUtf8(bool input_is_terminal);
size_t AnswerLimit(bool utf8);
void ReadBackAnswer(bool utf8, std::string& answer);

}  // namespace host_detail

#endif  // MORVANE_HOST_CONSOLE_H_
