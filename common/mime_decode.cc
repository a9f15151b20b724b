#include "common/mime_decode.h"

#include <array>
#include <cstdint>

#include "common/exit_codes.h"
#include "common/kanji.h"
#include "common/numbers.h"
#include "common/stop.h"
#include "common/text.h"
#include "host/host.h"

namespace {

// Value of every byte as a base64 character; 0 for "=" and for bytes
// outside the alphabet.
constexpr std::array<uint8_t, 256> MakeBase64Values() {
  std::array<uint8_t, 256> values{};
  for (size_t i = 0; i < kBase64Alphabet.size(); ++i)
    values[static_cast<unsigned char>(kBase64Alphabet[i])] =
        static_cast<uint8_t>(i);
  return values;
}
constexpr std::array<uint8_t, 256> kBase64Values = MakeBase64Values();

uint8_t ValueOf(char c) { return kBase64Values[static_cast<unsigned char>(c)]; }

}  // namespace

std::string DecodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) {
    Stop("MIME Decode ERROR", kExitRefused);
  }
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (size_t pos = 0; pos < text.size(); pos += 4) {
    const uint8_t x1 = ValueOf(text[pos]);
    const uint8_t x2 = ValueOf(text[pos + 1]);
    const uint8_t x3 = ValueOf(text[pos + 2]);
    const uint8_t x4 = ValueOf(text[pos + 3]);
    size_t count = 3;
    if (text[pos + 3] == '=') count = text[pos + 2] == '=' ? 1 : 2;
    const char group[3] = {
        static_cast<char>(Or8(ShiftLeft8(x1, 2), ShiftRight8(x2, 4))),
        static_cast<char>(Or8(ShiftLeft8(x2, 4), ShiftRight8(x3, 2))),
        static_cast<char>(Or8(ShiftLeft8(x3, 6), x4)),
    };
    bytes.append(group, count);
  }
  return bytes;
}

std::string DecodeEncodedWords(std::string_view line,
                               std::string_view charset) {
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
    std::string decoded =
        current.substr(0, start) +
        DecodeBase64(std::string_view(current).substr(text, close - text)) +
        current.substr(close + 2);
    current = JisToSjis(decoded);
    converted = true;
  }
  // A line without a decoded word may still hold raw ISO-2022-JP.
  return converted ? current : JisToSjis(current);
}
