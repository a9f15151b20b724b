// The capture log read a line at a time in Shift-JIS, whatever code the
// terminal program saved it in: Shift-JIS (code page 932), UTF-8 or EUC-JP.
//
// The code is told from the bytes. Lines of ASCII alone read alike in all
// three and pass as they come. From the first line with a byte of 0x80 or
// more, lines are held back (at most kLogJudgedBytes of them) until the
// bytes decide: UTF-8 when they are valid UTF-8 and not valid Shift-JIS;
// EUC-JP when they are valid EUC-JP and either not valid Shift-JIS or free
// of the bytes 0x80-0xA0 that every Shift-JIS text of the service has (its
// prompt, its kana and its punctuation); Shift-JIS otherwise, and so
// whenever they are valid as both. A Shift-JIS log is decided at its first
// Japanese line.
//
// A line is taken as the log gives it (ending at CR, an LF after it part of
// the line end), converted, and then cut to its first 255 bytes: the lines
// are byte for byte those of the same log saved in Shift-JIS. A character
// without a Shift-JIS form, and a byte that is no character of the log's
// code, become "?". Memory stays flat: a line is read as at most
// kLogLineBytes bytes, which give more than 255 once converted.
#ifndef MORVANE_CONVERTER_LOG_READER_H_
#define MORVANE_CONVERTER_LOG_READER_H_

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "host/host.h"

inline constexpr size_t kLogLineBytes = 1024;
inline constexpr size_t kLogJudgedBytes = 64 * 1024;

enum class LogCode { kUndecided, kSjis, kUtf8, kEuc };

struct LogReader {
  TextFile* log = nullptr;  // open for reading
  LogCode code = LogCode::kUndecided;
  std::deque<std::string> held;  // lines read while undecided
  size_t held_bytes = 0;
  bool sjis = true, utf8 = true, euc = true;  // the held bytes are valid so
  bool c1 = false;                            // a byte 0x80-0xA0 was held
};

// The next line of the log in Shift-JIS, cut at 255 bytes; false at the end
// of the log (line is then empty).
bool ReadLogLine(LogReader& reader, std::string& line);

// The Shift-JIS bytes of EUC-JP text: JIS X 0208 by arithmetic, half-width
// katakana as their single bytes; anything else not ASCII becomes "?".
std::string EucToSjis(std::string_view euc);

#endif  // MORVANE_CONVERTER_LOG_READER_H_
