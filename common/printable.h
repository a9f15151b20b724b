// Text that came from outside (an article, a header, a delivered mail, a
// file name) made safe to stand in a line of ours, a header or on the
// terminal. Every byte below 0x20 but TAB, and 0x7F, becomes "?"; every other
// byte stays. No such byte is a Shift-JIS lead or trail byte, so double-byte
// characters pass whole.
#ifndef MORVANE_COMMON_PRINTABLE_H_
#define MORVANE_COMMON_PRINTABLE_H_

#include <string>
#include <string_view>

// True for a byte that MaskControls replaces.
constexpr bool IsControlByte(unsigned char c) {
  return (c < 0x20 && c != '\t') || c == 0x7F;
}

// Replaces each control byte of text in place; returns text.
std::string& MaskControls(std::string& text);
// The same on a copy.
[[nodiscard]] std::string Printable(std::string_view text);

#endif  // MORVANE_COMMON_PRINTABLE_H_
