// Numeric helpers: decimal text read as numbers, the spool's sequence-number
// step, and the 8-bit shift and mask operations the base64 code is built of.
//
// Every routine is pure; none prints or ends the program.
#ifndef MORVANE_COMMON_NUMBERS_H_
#define MORVANE_COMMON_NUMBERS_H_

#include <cstdint>
#include <string>
#include <string_view>

// The decimal value of text (leading spaces skipped, an optional sign); 0
// when the text is not wholly a number. The 16-bit form keeps the low 16
// bits; the 32-bit form gives 0 for values outside its range.
int16_t TextToInt(std::string_view text);
int32_t TextToInt32(std::string_view text);

// The sequence number after text: text + 1, or "1" when text is not a
// number, is negative, or is 99999999 or more.
std::string NextNumberText(std::string_view text);

// 8-bit operations on values 0-255; a shift by 8 or more gives 0.
uint8_t ShiftLeft8(uint8_t value, int count);
uint8_t ShiftRight8(uint8_t value, int count);
uint8_t Or8(uint8_t a, uint8_t b);
uint8_t And8(uint8_t a, uint8_t b);

#endif  // MORVANE_COMMON_NUMBERS_H_
