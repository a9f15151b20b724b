// Base64 (RFC 2045): the alphabet, a group of three bytes as four characters
// and back, and the two forms the package writes and reads: a whole text
// without line breaks, as encoded words carry it, and a stream fed in blocks
// of any size, as the encoder mmencode writes and reads it.
//
// A short last group is filled up with "=". The stream is written in lines
// of 72 characters, each ending in LF; read back, blanks and line ends are
// skipped and any other byte outside the alphabet is refused. A whole text
// is read by DecodeBase64 (common/mime_decode.h), which takes every byte as
// a value.
#ifndef MORVANE_COMMON_BASE64_H_
#define MORVANE_COMMON_BASE64_H_

#include <cstdint>
#include <string>
#include <string_view>

// The alphabet; a character's value is its index.
inline constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value 0-63 of a character of the alphabet; -1 for any other byte,
// "=" among them.
[[nodiscard]] int Base64Value(char c);

// Appends the count (1 to 3) bytes that a group of four values stands for.
void AppendBase64Bytes(const uint8_t (&values)[4], size_t count,
                       std::string& out);

// Appends the base64 of bytes, a short last group filled up with "=", no
// line break.
void AppendBase64(std::string_view bytes, std::string& out);

// The stream writer: what Base64Put is given comes out in whole lines,
// Base64End writes the last, shorter one.
struct Base64Writer {
  std::string held;  // input bytes of the line not yet written
};
void Base64Put(Base64Writer& writer, std::string_view bytes, std::string& out);
void Base64End(Base64Writer& writer, std::string& out);

// The stream reader.
struct Base64Reader {
  uint8_t values[4] = {};  // the quantum so far
  int count = 0;           // characters of the quantum so far
  int padding = 0;         // "=" characters seen
};
// False on a byte that base64 has no place for.
[[nodiscard]] bool Base64Take(Base64Reader& reader, std::string_view text,
                              std::string& out);
// False when the text ends inside a quantum that holds no whole byte.
[[nodiscard]] bool Base64Finish(Base64Reader& reader, std::string& out);

#endif  // MORVANE_COMMON_BASE64_H_
