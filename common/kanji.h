// Kanji code conversion between Shift-JIS (the package's own code) and
// ISO-2022-JP (mail and news), one line at a time.
//
// SjisToJis opens every double-byte run with ESC "$B" and closes it with
// ESC "(J", so every converted line ends in single-byte mode; bytes that are
// not a lead byte followed by a trail byte (ASCII, half-width katakana, a lone
// lead byte) pass unchanged as single bytes. JisToSjis accepts ESC "$B" and
// ESC "$@" (two-byte mode on) and ESC "(J" and ESC "(B" (off), drops the ESC
// of any other sequence, and needs no closing sequence. In two-byte mode it
// reads a pair whose bytes are not both 0x21-0x7E (a JIS X 0208 code), and a
// lone byte at the end that is not, as the geta mark 0x81 0xAC: what it
// gives in two-byte mode is always a Shift-JIS character, never a control
// byte. Both start every line in single-byte mode, never read past the line
// and never cut the result.
#ifndef MORVANE_COMMON_KANJI_H_
#define MORVANE_COMMON_KANJI_H_

#include <string>
#include <string_view>

#include "host/host.h"

[[nodiscard]] std::string SjisToJis(std::string_view line);
[[nodiscard]] std::string JisToSjis(std::string_view line);

// Writes SjisToJis (line) and a line end to the open file.
void WriteJisLine(TextFile& file, std::string_view line);

// Copies the text file source to a new file target line by line through
// WriteJisLine; lines are read as their first 255 bytes. Ends the program as
// OpenReadOrStop, CreateOrStop and CloseOrStop do when a file fails.
void CopyToJis(std::string_view source, std::string_view target);

#endif  // MORVANE_COMMON_KANJI_H_
