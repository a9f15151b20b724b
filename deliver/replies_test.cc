/*
 * Pins down how buffered bytes from a server are split into replies and dot-ended text. The
 * parsers never wait: each call judges the bytes it is given as whole, unfinished or garbage, and
 * reports how many a whole answer used. Callers erase that many and parse again, so the counts
 * matter as much as the verdicts.
 */
#include "deliver/replies.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Replies, ReadsWholeRepliesAndWaitsForTheRest) {
  struct Case {
    std::string came;
    Taken taken;
    int code;
    size_t lines;
    size_t used;
  };
  // In the "205" row, used is 5 ("205" and CR LF), which leaves the 438 reply for the next call.
  // An overlong line is garbage even without its end, so waiting for more cannot go on forever.
  const Case cases[] = {
      {"235 Article transferred OK\r\n", Taken::kWhole, 235, 1, 28},
      {"239 <a@b>\n", Taken::kWhole, 239, 1, 10},
      {"250-mypc\r\n250-PIPELINING\r\n250 SIZE 1\r\n", Taken::kWhole, 250, 3,
       38},
      {"205\r\n438 <a@b>\r\n", Taken::kWhole, 205, 1, 5},
      {"23", Taken::kNotYet, 0, 0, 0},
      {"235 Article tra", Taken::kNotYet, 0, 0, 0},
      {"250-mypc\r\n250 SI", Taken::kNotYet, 0, 0, 0},
      {"hello, is anybody there?\r\n", Taken::kGarbage, 0, 0, 0},
      {"2x5 no\r\n", Taken::kGarbage, 0, 0, 0},
      {"235Article\r\n", Taken::kGarbage, 0, 0, 0},
      {"250-mypc\r\n251 other\r\n", Taken::kGarbage, 0, 0, 0},
      {"239 " + std::string(kLongestReply, 'x'), Taken::kGarbage, 0, 0, 0},
      {"239 " + std::string(kLongestReply, 'x') + "\r\n", Taken::kGarbage, 0,
       0, 0},
  };
  for (const Case& c : cases) {
    Reply reply;
    size_t used = 0;
    EXPECT_EQ(TakeReply(c.came, reply, used), c.taken) << c.came.substr(0, 40);
    // The zeros in the other rows are fillers, never compared.
    if (c.taken != Taken::kWhole) continue;
    EXPECT_EQ(reply.code, c.code) << c.came;
    EXPECT_EQ(reply.lines.size(), c.lines) << c.came;
    EXPECT_EQ(used, c.used) << c.came;
  }
}

TEST(Replies, ReadsTextLinesToTheirDot) {
  std::vector<std::string> lines;
  size_t used = 0;
  const std::string came = "VERSION 2\r\n..dot\r\nSTREAMING\r\n.\r\n200 next";
  ASSERT_EQ(TakeTextLines(came, lines, used), Taken::kWhole);
  EXPECT_EQ(lines, (std::vector<std::string>{"VERSION 2", ".dot", "STREAMING"}));
  EXPECT_EQ(came.substr(used), "200 next");
  EXPECT_EQ(TakeTextLines("VERSION 2\r\nIHA", lines, used), Taken::kNotYet);
  EXPECT_EQ(TakeTextLines(std::string(kLongestReply + 1, 'x'), lines, used),
            Taken::kGarbage);
}

TEST(Replies, WordsAreMasked) {
  Reply reply;
  size_t used = 0;
  // The escape byte becomes "?", so a server's words cannot steer the terminal.
  ASSERT_EQ(TakeReply("437 bad \x1b[2J path\r\n", reply, used), Taken::kWhole);
  EXPECT_EQ(Words(reply), "437 bad ?[2J path");
}

}  // namespace
