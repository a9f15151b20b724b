// The header writer of outgoing mail: Shift-JIS header text becomes RFC 1522
// encoded words with base64 text ("=?ISO-2022-JP?B?...?=").
//
// Each run of double-byte characters becomes one encoded word whose JIS text
// ends in single-byte mode (ESC "(J"); every other byte (ASCII, blanks,
// half-width katakana, a lone lead byte) stays as it is. Words are neither
// folded nor limited in length, and no result is cut.
#ifndef MORVANE_COMMON_HEADER_WORDS_H_
#define MORVANE_COMMON_HEADER_WORDS_H_

#include <string>
#include <string_view>

#include "host/host.h"

// Writes EncodeHeaderWords (line, charset) and a line end to the open file.
void WriteEncodedHeader(TextFile& file, std::string_view line,
                        std::string_view charset);

[[nodiscard]] std::string EncodeHeaderWords(std::string_view line,
                                            std::string_view charset);

// Base64 of SjisToJis (text), a short last group filled up with "=", no
// line breaks.
[[nodiscard]] std::string EncodeJisBase64(std::string_view text);

// "=?" charset "?" letter "?" base64 "?="; the letter is always "B" for
// the charset ISO-2022-JP in any case.
[[nodiscard]] std::string MakeEncodedWord(std::string_view charset,
                                          std::string_view letter,
                                          std::string_view base64);

#endif  // MORVANE_COMMON_HEADER_WORDS_H_
