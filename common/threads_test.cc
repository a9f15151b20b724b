// The threads of conference messages: places taken from header fields, the
// References a comment gets from messages remembered in this run or
// earlier ones, and the folding of the header.

#include "common/threads.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/queue.h"
#include "common/text.h"
#include "host/host.h"
#include "tests/queue_support.h"

namespace {

const std::string kGroup = "local.fyamap.mes2";

std::string Id(std::string_view number, std::string_view member = "ABC12345",
               const std::string& group = kGroup) {
  return MessageArticleId(group, number, member);
}

TEST(MessageArticleId, IsTheArticleWritersId) {
  EXPECT_EQ(Id("832/831", "MXT05137"),
            "<local.fyamap.mes2.832.831.MXT05137@niftyserve.or.jp>");
  EXPECT_EQ(Id("12874/12873"),
            "<local.fyamap.mes2.12874.12873.ABC12345@niftyserve.or.jp>");
}

TEST(PlaceMessage, TakesTheNumbersOfBothLayouts) {
  const struct {
    const char* number;
    const char* member;
    uint32_t own, parent;
    bool long_layout;
  } cases[] = {
      {"832/831", "MXT05137", 832, 831, false},
      {"001/000", "ABC00001", 1, 0, false},  // a comment on none
      {"005/005", "ABC00001", 5, 0, false},  // its own number: none
      {"12874/12873", "QJB02461", 12874, 12873, true},
      {"00999/00998", "QJB02461", 999, 998, true},
  };
  for (const auto& c : cases) {
    MessageThread thread;
    PlaceMessage(thread, kGroup, c.number, c.member);
    ASSERT_TRUE(thread.placed) << c.number;
    EXPECT_EQ(thread.number, c.own) << c.number;
    EXPECT_EQ(thread.parent, c.parent) << c.number;
    EXPECT_EQ(thread.long_layout, c.long_layout) << c.number;
  }
  const struct {
    const char* number;
    const char* member;
  } errors[] = {
      {"832.831", "MXT05137"}, {"83/831", "MXT05137"},
      {"832/83a", "MXT05137"}, {"832/8310", "MXT05137"},
      {"832/831", "mxt05137"}, {"832/831", "MXT0513"},
      {"832/831", "MXT0513X"}, {"", ""},
  };
  for (const auto& e : errors) {
    MessageThread thread;
    PlaceMessage(thread, kGroup, e.number, e.member);
    EXPECT_FALSE(thread.placed) << e.number << " " << e.member;
  }
}

TEST(ReferencesLines, FoldBeforeABlankWithin78Bytes) {
  const std::string a(30, 'a'), b(35, 'b'), c(36, 'c'), d(100, 'd');
  const struct {
    std::vector<std::string> ids;
    std::vector<std::string> lines;
  } cases[] = {
      {{}, {}},
      {{a}, {"References: " + a}},
      {{a, b}, {"References: " + a + " " + b}},  // 78 bytes
      {{a, c}, {"References: " + a, " " + c}},   // 79 would pass
      {{a, b, a, b, a},
       {"References: " + a + " " + b, " " + a + " " + b, " " + a}},
      {{d, a}, {"References: " + d, " " + a}},  // too long for any line
  };
  for (const auto& c : cases) {
    const std::vector<std::string> lines = ReferencesLines(c.ids);
    EXPECT_EQ(lines, c.lines) << c.ids.size();
    for (const std::string& line : lines)
      if (line.find(d) == std::string::npos) {
        EXPECT_LE(line.size(), 78u);
      }
  }
}

struct ThreadsTest : QueueTree {
  // Queues the message as the converter does: its thread looked up when its
  // article is opened, the message remembered when it is queued.
  static std::vector<std::string> Queue(const std::string& number,
                                        const std::string& group = kGroup) {
    MessageThread thread;
    PlaceMessage(thread, group, number, "ABC12345");
    LockQueue();
    FindThread(thread);
    RememberMessage(thread);
    UnlockQueue();
    return thread.references;
  }
  // The references of the message, looked up in a run of its own.
  std::string ReferencesOf(const std::string& number,
                           const std::string& group = kGroup) {
    return RunAsMorvane(0, [&] {
      MessageThread thread;
      PlaceMessage(thread, group, number, "ABC12345");
      LockQueue();
      FindThread(thread);
      UnlockQueue();
      std::string ids;
      for (const std::string& id : thread.references) ids += id + "\n";
      DosPrint(ids);
    });
  }
  static std::string Number(int own, int parent) {
    return ZeroPad(own, 3) + "/" + ZeroPad(parent, 3);
  }
  static std::string Chain(int first, int last) {  // ids of first..last
    std::string ids;
    for (int n = first; n <= last; ++n) ids += Id(Number(n, n - 1)) + "\n";
    return ids;
  }
};

// A thread queued over two runs: a comment's References are its parent's
// and then its parent, oldest first, 21 at most: the thread's first
// message and the 20 nearest.
TEST_F(ThreadsTest, CommentsNameTheMessagesAboveThemOverRuns) {
  EXPECT_EQ(RunAsMorvane(0,
                         [] {
                           EXPECT_TRUE(Queue(Number(1, 0)).empty());
                           // Queued in this run: known at once.
                           EXPECT_EQ(
                               Queue(Number(2, 1)),
                               std::vector<std::string>{Id(Number(1, 0))});
                           for (int n = 3; n <= 15; ++n)
                             Queue(Number(n, n - 1));
                         }),
            "");
  EXPECT_EQ(RunAsMorvane(0,
                         [] {
                           for (int n = 16; n <= 30; ++n)
                             Queue(Number(n, n - 1));
                         }),
            "");
  EXPECT_EQ(ReferencesOf(Number(3, 2)), Chain(1, 2));
  EXPECT_EQ(ReferencesOf(Number(22, 21)), Chain(1, 21));  // 21 exactly
  EXPECT_EQ(ReferencesOf(Number(23, 22)), Chain(1, 1) + Chain(3, 22));
  EXPECT_EQ(ReferencesOf(Number(31, 30)), Chain(1, 1) + Chain(11, 30));
  // A parent never queued, or queued in another room, is not known.
  EXPECT_EQ(ReferencesOf(Number(99, 98)), "");
  EXPECT_EQ(ReferencesOf(Number(31, 30), "local.fyamap.mes3"), "");
  // A message shown again is remembered once, as it was first.
  EXPECT_EQ(RunAsMorvane(0, [] { Queue(Number(5, 4)); }), "");
  EXPECT_EQ(ReferencesOf(Number(6, 5)), Chain(1, 5));
  // The threads go with the history: removed, it knows no message.
  std::filesystem::remove(root / "spool/morvane.his");
  EXPECT_EQ(ReferencesOf(Number(31, 30)), "");
}

// A message is remembered with the References it was queued with: a parent
// queued after it does not join the thread of its comments.
TEST_F(ThreadsTest, ReferencesAreTheParentsAsItWasQueued) {
  EXPECT_EQ(RunAsMorvane(0,
                         [] {
                           EXPECT_TRUE(Queue("00042/00041").empty());
                           EXPECT_TRUE(Queue("00041/00040").empty());
                         }),
            "");
  EXPECT_EQ(ReferencesOf("00043/00042"), Id("00042/00041") + "\n");
  EXPECT_EQ(ReferencesOf("00044/00041"), Id("00041/00040") + "\n");
}

}  // namespace
