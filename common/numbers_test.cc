// Decimal text, sequence numbers and 8-bit operations.

#include "common/numbers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Numbers, TextToInt) {
  // 65536 and 65537 show the low 16 bits being kept: 0 and 1. A trailing space spoils a number, a
  // leading one does not.
  struct {
    std::string text;
    int16_t value;
  } cases[] = {{"12", 12},   {" 12", 12},  {"12a", 0}, {"", 0},
               {"  ", 0},    {"-5", -5},   {"12 ", 0}, {"1 2", 0},
               {"65536", 0}, {"65537", 1}, {"x", 0},   {"+7", 7}};
  for (const auto& c : cases) EXPECT_EQ(TextToInt(c.text), c.value) << c.text;
  EXPECT_EQ(TextToInt32("150000"), 150000);
  // The largest 32-bit value passes and the next one gives 0 instead of wrapping.
  EXPECT_EQ(TextToInt32(" 2147483647"), 2147483647);
  EXPECT_EQ(TextToInt32("2147483648"), 0);
  EXPECT_EQ(TextToInt32("20k"), 0);
}

TEST(Numbers, NextNumberText) {
  // 4294967300 is 2^32 + 4: cut to 32 bits it would be 4 and give "5", so "1" shows that the whole
  // value is tested.
  struct {
    std::string text, next;
  } cases[] = {{"41", "42"},       {"99999998", "99999999"},
               {"99999999", "1"},  {"", "1"},
               {"-5", "1"},        {"  7", "8"},
               {"abc", "1"},       {"0", "1"},
               {"4294967300", "1"}};
  for (const auto& c : cases) EXPECT_EQ(NextNumberText(c.text), c.next);
}

TEST(Numbers, EightBitOperations) {
  // 0xFF shifted by 2 is 0x3FC; only the low byte, 0xFC, may remain.
  EXPECT_EQ(ShiftLeft8(0xFF, 2), 0xFC);
  EXPECT_EQ(ShiftLeft8(0x01, 8), 0);
  EXPECT_EQ(ShiftRight8(0xFF, 4), 0x0F);
  EXPECT_EQ(ShiftRight8(1, 8), 0);
  EXPECT_EQ(Or8(0x30, 0x03), 0x33);
  EXPECT_EQ(And8(0x0F, 0x3C), 0x0C);
}

}  // namespace
