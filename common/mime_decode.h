// MIME decoding of header text: base64 (RFC 1521) and the encoded words of
// RFC 1522 ("=?" charset "?" letter "?" text "?="), read back to Shift-JIS.
//
// Only B-encoded words of the asked charset are decoded; the whole line then
// passes through JisToSjis, so raw ISO-2022-JP outside the words is read too.
// A decoded result is never longer than its input. Malformed base64 (a length
// that is not a multiple of four) ends the program with "MIME Decode ERROR"
// and exit code 1.
#ifndef MORVANE_COMMON_MIME_DECODE_H_
#define MORVANE_COMMON_MIME_DECODE_H_

#include <string>
#include <string_view>

// The bytes the base64 text (common/base64.h) stands for. "=" and characters
// outside the alphabet count as 0; a group ending in "=" or "==" gives two or
// one byte, wherever it stands. Ends the program when the length of text is not
// a multiple of four.
[[nodiscard]] std::string DecodeBase64(std::string_view text);

// The line with every B-encoded word of charset (any case) replaced by its
// decoded text, in Shift-JIS. A word of that charset that cannot be decoded
// (another encoding letter, no closing "?=") is left as it stands, and so is
// everything after it.
[[nodiscard]] std::string DecodeEncodedWords(std::string_view line,
                                             std::string_view charset);

// DecodeEncodedWords into decoded, but false instead of the end of the
// program where a B-encoded word of charset is not whole groups of four.
[[nodiscard]] bool TryDecodeEncodedWords(std::string_view line,
                                         std::string_view charset,
                                         std::string& decoded);

#endif  // MORVANE_COMMON_MIME_DECODE_H_
