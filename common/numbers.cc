// Decimal text, the sequence-number step and 8-bit operations.

#include "common/numbers.h"

namespace {

// Reads an optionally signed decimal number after leading spaces; false when
// the text is not wholly one or passes the 64-bit range.
bool ReadDecimal(std::string_view text, int64_t& value) {
  size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  // Empty text, spaces alone and a sign alone all end here, before any digit is needed.
  if (at == text.size()) return false;
  int64_t result = 0;
  for (; at < text.size(); ++at) {
    char c = text[at];
    if (c < '0' || c > '9') return false;
    // Tested before the step, so that result * 10 + 9 still fits; the negation below then cannot
    // overflow either.
    if (result > (INT64_MAX - 9) / 10) return false;
    result = result * 10 + (c - '0');
  }
  // value is set only on success, so callers must test the result first.
  value = negative ? -result : result;
  return true;
}

}  // namespace

int16_t TextToInt(std::string_view text) {
  int64_t value;
  if (!ReadDecimal(text, value)) return 0;
  // 65537 gives 1, 40000 gives -25536, and 65536 gives 0, just like text that is no number.
  return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));
}

int32_t TextToInt32(std::string_view text) {
  int64_t value;
  if (!ReadDecimal(text, value) || value < INT32_MIN || value > INT32_MAX)
    return 0;
  return static_cast<int32_t>(value);
}

std::string NextNumberText(std::string_view text) {
  int64_t value;
  // Starting again at "1" after 99999999 keeps numbers within the eight digits that PairNumber
  // accepts.
  if (!ReadDecimal(text, value) || value < 0 || value >= 99999999) return "1";
  return std::to_string(value + 1);
}

uint8_t ShiftLeft8(uint8_t value, int count) {
  // The count is tested first because shifting an int by its width or more is undefined.
  return count >= 8 ? 0 : static_cast<uint8_t>((value << count) & 0xFF);
}

uint8_t ShiftRight8(uint8_t value, int count) {
  return count >= 8 ? 0 : static_cast<uint8_t>(value >> count);
}

uint8_t Or8(uint8_t a, uint8_t b) { return static_cast<uint8_t>(a | b); }

uint8_t And8(uint8_t a, uint8_t b) { return static_cast<uint8_t>(a & b); }
