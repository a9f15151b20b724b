// The cursor address filled in from the terminal database's cursor string.

#include <gtest/gtest.h>

#include "host/host.h"

namespace {

// A row or column sent as one byte (%c) may be any byte, "$" and "<" among
// them: the address keeps every byte the cursor string filled in.
TEST(TerminalGoto, FilledInBytesStandAsTheyAre) {
  // Row 4 is "$" (4 + 32), column 28 is "<" (28 + 32).
  EXPECT_EQ(DosTerminalGoto("\033Y%p1%' '%+%c%p2%' '%+%c\033>", 28, 4),
            "\033Y$<\033>");
  EXPECT_EQ(DosTerminalGoto("\033[%i%p1%d;%p2%dH", 9, 0), "\033[1;10H");
}

}  // namespace
