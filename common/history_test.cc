// The history of queued items: keys, lookups across runs, the table's
// growth, damaged and unusable files. Each run is a child process, as each
// morvane run is; the tests read the file with a reader of their own.

#include "common/history.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/queue.h"
#include "common/sjis.h"
#include "tests/queue_support.h"

namespace {

ItemKey KeyOf(ItemKind kind, const std::vector<std::string>& pieces) {
  ItemDigest digest;
  BeginItemDigest(digest, kind);
  for (const std::string& piece : pieces) AddItemText(digest, piece);
  return EndItemDigest(digest);
}

ItemKey Key(int n) {
  return KeyOf(ItemKind::kMessage, {"001/" + std::to_string(n), "body"});
}

TEST(ItemDigest, TheKindAndEveryPieceOfTextMakeTheKey) {
  const ItemKey key = KeyOf(ItemKind::kMail, {"ab", "c"});
  EXPECT_EQ(key, KeyOf(ItemKind::kMail, {"ab", "c"}));
  const struct {
    ItemKind kind;
    std::vector<std::string> pieces;
  } others[] = {
      {ItemKind::kMessage, {"ab", "c"}},  // another kind
      {ItemKind::kMail, {"a", "bc"}},     // cut elsewhere
      {ItemKind::kMail, {"abc"}},
      {ItemKind::kMail, {"ab", "c", ""}},  // one empty line more
      {ItemKind::kMail, {"ab", "C"}},
  };
  for (const auto& other : others)
    EXPECT_NE(key, KeyOf(other.kind, other.pieces)) << other.pieces.size();
}

// The file as the tests read it: 32-byte blocks, the header first.
struct Table {
  std::string bytes;
  uint64_t Number(size_t at, int size) const {
    uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i)
      value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
  }
  // The offset of the key's record; 0 when there is none.
  size_t OffsetOf(const ItemKey& key) const {
    const std::string digest(key.digest.begin(), key.digest.end());
    for (size_t at = 32; at + 32 <= bytes.size(); at += 32)
      if (bytes.compare(at, 16, digest) == 0) return at;
    return 0;
  }
};

struct HistoryTest : QueueTree {
  std::string File() const { return root / "spool/morvane.his"; }
  Table Read() const { return Table{ReadFile(File())}; }

  // A run of its own: records keys first to last (not past end), under
  // the queue lock; returns what it printed.
  std::string Record(int first, int end) {
    return RunAsMorvane(0, [&] {
      LockQueue();
      for (int n = first; n < end; ++n) RecordQueued(Key(n));
      UnlockQueue();
    });
  }
  // A run of its own that looks keys first to last up and prints the ones
  // queued before as one line of numbers ("none" when there are none).
  std::string Found(int first, int end) {
    return RunAsMorvane(0, [&] {
      LockQueue();
      std::string found;
      for (int n = first; n < end; ++n)
        if (QueuedBefore(Key(n))) found += std::to_string(n) + " ";
      UnlockQueue();
      DosPrintLine(found.empty() ? "none" : found);
    });
  }
  static std::string Numbers(int first, int end) {
    std::string numbers;
    for (int n = first; n < end; ++n) numbers += std::to_string(n) + " ";
    return numbers + "\n";
  }
};

TEST_F(HistoryTest, AnotherRunsItemsAreHeldBackNotThisRunsOwn) {
  // Within one run its own records count for nothing: an item shown twice
  // in a call is queued twice.
  EXPECT_EQ(RunAsMorvane(0,
                         [] {
                           LockQueue();
                           RecordQueued(Key(1));
                           RecordQueued(Key(1));
                           DosPrintLine(QueuedBefore(Key(1)) ? "held" : "new");
                           UnlockQueue();
                         }),
            "new\n");
  EXPECT_EQ(Found(0, 3), "1 \n");
  EXPECT_EQ(Record(0, 3), "");
  EXPECT_EQ(Found(0, 5), "0 1 2 \n");
  const Table table = Read();
  EXPECT_EQ(table.bytes.substr(0, 16), "morvane-history1");
  EXPECT_EQ(table.Number(16, 4), 12u);  // 4096 slots
  EXPECT_EQ(table.Number(20, 4), 3u);   // 1 held once, 0 and 2
  EXPECT_EQ(table.bytes.size(), 32u * (1 + 4096));
  const size_t at = table.OffsetOf(Key(1));
  ASSERT_NE(at, 0u);
  EXPECT_EQ(table.bytes[at + 24], static_cast<char>(ItemKind::kMessage));
  EXPECT_EQ(
      (std::filesystem::status(File()).permissions() &
       std::filesystem::perms::all),
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(HistoryTest, TableDoublesWhenHalfFullAndKeepsEveryRecord) {
  EXPECT_EQ(Record(0, 2048), "");
  EXPECT_EQ(Read().Number(16, 4), 12u);
  EXPECT_EQ(Record(2048, 4096), "");
  const Table table = Read();
  EXPECT_EQ(table.Number(16, 4), 13u);
  EXPECT_EQ(table.Number(20, 4), 4096u);
  EXPECT_EQ(table.bytes.size(), 32u * (1 + 8192));
  EXPECT_EQ(Found(0, 4096), Numbers(0, 4096));
  EXPECT_EQ(Found(4096, 5000), "none\n");
  EXPECT_EQ(Record(4096, 4097), "");
  EXPECT_EQ(Read().Number(16, 4), 14u);
  EXPECT_EQ(Found(0, 4097), Numbers(0, 4097));
  EXPECT_FALSE(std::filesystem::exists(root / "spool/morvane.hnw"));
}

// A table built again ends where its last slot does, that slot taken or
// not: the next run finds it sound.
TEST_F(HistoryTest, BuiltTableIsItsSizeExactly) {
  int last = 0;  // a key whose record goes to the table's last slot
  while ((Key(last).digest[0] | (Key(last).digest[1] & 0x0F) << 8) != 4095)
    ++last;
  EXPECT_EQ(Record(last, last + 1), "");
  EXPECT_EQ(Record(0, 1), "");
  std::string bytes = Read().bytes;
  bytes[Read().OffsetOf(Key(0)) + 3] ^= 1;  // built again without it
  WriteFile(File(), bytes);
  EXPECT_NE(Found(0, 1).find("が壊れています"_sj), std::string::npos);
  EXPECT_EQ(Read().bytes.size(), 32u * (1 + 4096));
  EXPECT_EQ(Read().OffsetOf(Key(last)), 32u * 4096);
  EXPECT_EQ(Found(last, last + 1), std::to_string(last) + " \n");
}

// A damaged file is said once; its damaged records count as absent, its
// sound ones stay; the run builds it again, and the next run says nothing.
TEST_F(HistoryTest, DamageIsSaidOnceAndCountsAsAbsent) {
  const std::string said =
      "morvane: \\spool\\morvane.his" +
      std::string(" が壊れています. 壊れた記録は無いものとして続けます."_sj) +
      "\n";
  const struct {
    const char* what;
    // Damages the table's bytes; returns the keys (of 0 to 99) whose
    // records are gone.
    std::function<std::vector<int>(std::string&, const Table&)> damage;
  } cases[] = {
      {"cut in the slots",
       [](std::string& bytes, const Table& table) {
         bytes.resize(32 * (1 + 2048));
         std::vector<int> gone;
         for (int n = 0; n < 100; ++n)
           if (table.OffsetOf(Key(n)) >= bytes.size()) gone.push_back(n);
         return gone;
       }},
      {"cut inside a record",
       [](std::string& bytes, const Table& table) {
         const size_t at = table.OffsetOf(Key(7));
         bytes.resize(at + 20);
         std::vector<int> gone;
         for (int n = 0; n < 100; ++n)
           if (table.OffsetOf(Key(n)) >= at) gone.push_back(n);
         return gone;
       }},
      {"a byte of a record",
       [](std::string& bytes, const Table& table) {
         bytes[table.OffsetOf(Key(42)) + 3] ^= 0x10;
         return std::vector<int>{42};
       }},
      {"the check of a record",
       [](std::string& bytes, const Table& table) {
         bytes[table.OffsetOf(Key(5)) + 30] ^= 0x01;
         return std::vector<int>{5};
       }},
      {"the header's name",
       [](std::string& bytes, const Table&) {
         bytes[3] = 'X';
         return std::vector<int>{};
       }},
      {"the header's size",
       [](std::string& bytes, const Table&) {
         bytes[16] = 30;
         return std::vector<int>{};
       }},
      {"bytes after the table",
       [](std::string& bytes, const Table&) {
         bytes += "stray bytes";
         return std::vector<int>{};
       }},
      {"nothing left",
       [](std::string& bytes, const Table&) {
         bytes.clear();
         std::vector<int> gone;
         for (int n = 0; n < 100; ++n) gone.push_back(n);
         return gone;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(File());
    EXPECT_EQ(Record(0, 100), "");
    const Table table = Read();
    std::string bytes = table.bytes;
    const std::vector<int> gone = c.damage(bytes, table);
    WriteFile(File(), bytes);
    std::string expected;
    for (int n = 0, g = 0; n < 100; ++n) {
      if (g < static_cast<int>(gone.size()) && gone[g] == n)
        ++g;
      else
        expected += std::to_string(n) + " ";
    }
    EXPECT_EQ(Found(0, 100),
              said + (expected.empty() ? "none" : expected) + "\n");
    EXPECT_EQ(Read().bytes.size(), 32u * (1 + 4096));
    EXPECT_EQ(Read().Number(20, 4), 100 - gone.size());
    // The items of the lost records are queued again and recorded anew.
    EXPECT_EQ(Record(0, 100), "");
    EXPECT_EQ(Found(0, 100), Numbers(0, 100));
  }
}

// A history that cannot be opened or made is said once; every item is
// queued, and the file is left as it is.
TEST_F(HistoryTest, HistoryThatCannotBeUsedIsSaidOnce) {
  const std::string name = "morvane: \\spool\\morvane.his";
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
    std::string said;
  } cases[] = {
      {"a directory",
       [](const std::string& file) { std::filesystem::create_directory(file); },
       name + std::string(" が読めません. 全ての項目をキューに入れます."_sj)},
      {"a link",
       [](const std::string& file) {
         std::filesystem::create_symlink("/dev/null", file);
       },
       name + std::string(" が読めません. 全ての項目をキューに入れます."_sj)},
      {"no place for it",
       [this](const std::string&) {
         std::filesystem::create_directories(root / "spool/morvane.hnw/x");
       },
       "morvane: \\spool\\morvane.hnw" +
           std::string(" が書けません. 記録せずに続けます."_sj)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(File());
    std::filesystem::remove_all(root / "spool/morvane.hnw");
    std::filesystem::create_directories(root / "spool");
    c.make(File());
    EXPECT_EQ(Record(0, 10), c.said + "\n");
    EXPECT_EQ(Found(0, 10), c.said + "\nnone\n");
  }
  EXPECT_FALSE(std::filesystem::exists(File()));
}

// Whatever stands where a rebuild is written is in the way and goes (a link
// alone, not what it names); a directory with files in it stays, and the
// line names it, with its host path and the reason on standard error.
TEST_F(HistoryTest, StrayRebuildFileIsReplacedOrNamed) {
  const std::filesystem::path stray = root / "spool/morvane.hnw";
  const std::filesystem::path target = root / "target";
  WriteFile(target, "kept");
  const struct {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"a pipe", [&] { ASSERT_EQ(mkfifo(stray.c_str(), 0600), 0); }},
      {"a link", [&] { std::filesystem::create_symlink(target, stray); }},
      {"a dangling link",
       [&] { std::filesystem::create_symlink(root / "none", stray); }},
      {"an empty directory", [&] { std::filesystem::create_directory(stray); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(File());
    std::filesystem::create_directories(root / "spool");
    c.make();
    EXPECT_EQ(Record(0, 10), "");
    EXPECT_EQ(Found(0, 10), Numbers(0, 10));
    EXPECT_FALSE(
        std::filesystem::exists(std::filesystem::symlink_status(stray)));
  }
  EXPECT_EQ(ReadFile(target), "kept");

  std::filesystem::remove_all(File());
  std::filesystem::create_directories(stray / "x");
  EXPECT_EQ(Record(0, 10),
            "morvane: \\spool\\morvane.hnw" +
                std::string(" が書けません. 記録せずに続けます."_sj) + "\n");
  EXPECT_EQ(Errors(), "morvane: " + stray.string() + ": Directory not empty\n");
}

// A damaged history whose rebuild cannot be written still holds back what
// its sound records hold, for every run, and records nothing.
TEST_F(HistoryTest, DamagedHistoryThatCannotBeBuiltAgainStillHoldsBack) {
  const std::string damaged =
      "morvane: \\spool\\morvane.his" +
      std::string(" が壊れています. 壊れた記録は無いものとして続けます."_sj) +
      "\n";
  const std::string unwritable =
      "morvane: \\spool\\morvane.hnw" +
      std::string(" が書けません. 記録せずに続けます."_sj) + "\n";
  const struct {
    const char* what;
    std::function<void(std::string&, const Table&)> damage;
    std::string found;
  } cases[] = {
      {"a record",
       [](std::string& bytes, const Table& table) {
         bytes[table.OffsetOf(Key(4)) + 3] ^= 1;
       },
       "0 1 2 3 5 6 7 8 9 \n"},
      {"the header", [](std::string& bytes, const Table&) { bytes[2] ^= 1; },
       Numbers(0, 10)},
      {"cut", [](std::string& bytes, const Table&) { bytes.resize(2048 * 32); },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(root / "spool/morvane.hnw");
    std::filesystem::remove(File());
    EXPECT_EQ(Record(0, 10), "");
    const Table table = Read();
    std::string bytes = table.bytes;
    c.damage(bytes, table);
    WriteFile(File(), bytes);
    std::filesystem::create_directories(root / "spool/morvane.hnw/x");
    std::string found = c.found;
    if (found.empty()) {  // the records that lie within the cut
      for (int n = 0; n < 10; ++n)
        if (table.OffsetOf(Key(n)) + 32 <= bytes.size())
          found += std::to_string(n) + " ";
      found = (found.empty() ? "none" : found) + "\n";
    }
    for (int run = 0; run < 2; ++run)
      EXPECT_EQ(Found(0, 10), damaged + unwritable + found);
    EXPECT_EQ(Read().bytes, bytes);
  }
}

// A header of garbage gives no size: the table is built again as large as
// its sound records need, whatever the size of the file it replaces.
TEST_F(HistoryTest, GarbageHeaderIsBuiltAgainAtTheSizeItsRecordsNeed) {
  EXPECT_EQ(Record(0, 100), "");
  std::string bytes = Read().bytes;
  bytes.replace(0, 32, std::string(32, 'x'));
  WriteFile(File(), bytes);
  std::filesystem::resize_file(File(), 32 * ((1u << 22) + 1));  // no blocks
  EXPECT_NE(Found(0, 100).find(Numbers(0, 100)), std::string::npos);
  EXPECT_EQ(Read().bytes.size(), 32u * (1 + 4096));
  EXPECT_EQ(Read().Number(20, 4), 100u);
}

}  // namespace
