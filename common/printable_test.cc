/*
 * Checks the masking over every byte value and on Shift-JIS text mixed with control bytes.
 */
#include "common/printable.h"

#include <gtest/gtest.h>

#include "common/sjis.h"

TEST(Printable, MasksEveryControlByteButTab) {
  std::string all;
  for (int c = 0; c < 0x100; ++c) all.push_back(static_cast<char>(c));
  const std::string shown = Printable(all);
  ASSERT_EQ(shown.size(), all.size());
  for (int c = 0; c < 0x100; ++c) {
    const bool masked = (c < 0x20 && c != '\t') || c == 0x7F;
    EXPECT_EQ(static_cast<unsigned char>(shown[c]), masked ? '?' : c) << c;
  }
}

TEST(Printable, KeepsDoubleByteCharactersWhole) {
  // Both 表 and ソ end in the byte 0x5C, a backslash, which must stay.
  std::string text = std::string("表示\x1b]2;X\x07ソ"_sj);
  EXPECT_EQ(MaskControls(text), std::string("表示?]2;X?ソ"_sj));
}
