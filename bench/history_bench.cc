// Fills the history of queued items of the tree that MORVANE_ROOT and ETC
// name with N items of random digests, as N runs of morvane would have
// recorded them: each through RecordQueued under the queue lock, the table
// doubling on the way; with "articles", N message articles remembered in
// their threads instead (random keys and values, through AddRecord).
// run_history_bench.py then converts a log against it.
//
//   history_bench N [seed [articles]]

#include <cstdlib>
#include <random>
#include <string>

#include "common/history.h"
#include "common/queue.h"
#include "host/host.h"

int main(int argc, char** argv) {
  DosStart(argc, argv);
  if (argc < 2) {
    DosPrintLine("usage: history_bench N [seed]");
    DosExit(2);
  }
  const long items = std::strtol(argv[1], nullptr, 10);
  const bool articles = argc > 3 && std::string(argv[3]) == "articles";
  std::mt19937_64 random(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1);
  LockQueue();
  for (long n = 0; n < items; ++n) {
    ItemKey key;
    key.kind = articles ? ItemKind::kArticle : static_cast<ItemKind>(1 + n % 4);
    for (size_t i = 0; i < key.digest.size(); i += 8) {
      const uint64_t bits = random();
      for (size_t j = 0; j < 8; ++j)
        key.digest[i + j] = static_cast<unsigned char>(bits >> (8 * j));
    }
    if (articles) {
      RecordValue value{};
      for (unsigned char& byte : value)
        byte = static_cast<unsigned char>(random());
      AddRecord(key, value);
    } else {
      RecordQueued(key);
    }
  }
  UnlockQueue();
  DosPrintLine(std::to_string(items) +
               (articles ? " articles in " : " items in ") + HistoryFileName());
  DosExit(0);
}
