#include "common/mime_decode.h"

#include <cstdint>

#include "common/base64.h"
#include "common/exit_codes.h"
#include "common/kanji.h"
#include "common/stop.h"
#include "common/text.h"
#include "host/host.h"

namespace {

// A character's value; "=" and bytes outside the alphabet count as 0.
uint8_t ValueOf(char c) {
  const int value = Base64Value(c);
  return value < 0 ? 0 : static_cast<uint8_t>(value);
}

}  // namespace

std::string DecodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) {
    Stop("MIME Decode ERROR", kExitRefused);
  }
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (size_t pos = 0; pos < text.size(); pos += 4) {
    const uint8_t values[4] = {ValueOf(text[pos]), ValueOf(text[pos + 1]),
                               ValueOf(text[pos + 2]), ValueOf(text[pos + 3])};
    size_t count = 3;
    if (text[pos + 3] == '=') count = text[pos + 2] == '=' ? 1 : 2;
    AppendBase64Bytes(values, count, bytes);
  }
  return bytes;
}

bool TryDecodeEncodedWords(std::string_view line, std::string_view charset,
                           std::string& decoded) {
  const std::string pattern = "=?" + UpperAscii(charset) + "?";
  std::string current(line);
  bool converted = false;
  // Each decoded word is shorter than the word it replaces, and JisToSjis
  // never lengthens a line, so the line shrinks with every step and the
  // search ends.
  for (;;) {
    const size_t found = FindText(UpperAscii(current), pattern);
    if (found == 0) break;
    const size_t start = found - 1;
    // The letter follows the "?" that closes the pattern.
    const size_t letter = start + pattern.size();
    if (letter + 1 >= current.size() ||
        (current[letter] != 'B' && current[letter] != 'b') ||
        current[letter + 1] != '?') {
      break;
    }
    const size_t text = letter + 2;
    const size_t close = current.find("?=", text);
    if (close == std::string::npos) break;
    if ((close - text) % 4 != 0) return false;
    std::string step =
        current.substr(0, start) +
        DecodeBase64(std::string_view(current).substr(text, close - text)) +
        current.substr(close + 2);
    current = JisToSjis(step);
    converted = true;
  }
  // A line without a decoded word may still hold raw ISO-2022-JP.
  decoded = converted ? current : JisToSjis(current);
  return true;
}

std::string DecodeEncodedWords(std::string_view line,
                               std::string_view charset) {
  std::string decoded;
  if (!TryDecodeEncodedWords(line, charset, decoded))
    Stop("MIME Decode ERROR", kExitRefused);
  return decoded;
}
