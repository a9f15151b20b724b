// The history of queued items: SpoolDir "\morvane.his", beside the mail
// queue and not in it, the one owner of its format, its lookup and its
// records.
//
// An item (a received mail, the billing mail, a conference message, a
// library list) is known by its kind and a digest of its captured text: the
// first 16 bytes of the SHA-256 of the kind and each piece of the text, each
// piece framed by its length. The file is a table of 32-byte records: a
// header ("morvane-history1", the table's size as a power of two, the
// records in use, a check), then the slots, open addressing with linear
// probing from the slot the digest names. A record holds the digest, the
// kind, 11 bytes of value (an item's: the run that made it) and a check; a
// slot of zero bytes is empty. Besides items the table keeps the records of
// the threads of messages (common/threads.h), of a kind of their own. A
// record whose check fails, a header that does not check or a file of the
// wrong size is damaged: the run says so once and builds the table again
// from its sound records, at the size they need, so that the damaged ones
// count as absent (their items are queued again, never lost); when it
// cannot be built again, the damaged table serves the run's lookups as it
// stands. A history that cannot be read (a bad block) holds nothing for the
// rest of the run: every item is queued, and the run says why. The table is
// built again, twice the size, when it is half full; a rebuild is written to
// SpoolDir "\morvane.hnw" (whatever holds that name is removed first, an
// empty directory too) and replaces the history in one step. A lookup reads
// a few slots wherever the table is: it costs the same with a million
// records as with none, and memory stays flat (a rebuild holds 320 KB of
// the tables).
//
// Every procedure REQUIRES the queue lock (common/queue.h): it orders the
// lookups and the records of all runs, and a run that finds the history
// replaced by another run's rebuild opens it again.
#ifndef MORVANE_COMMON_HISTORY_H_
#define MORVANE_COMMON_HISTORY_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/sha256.h"

enum class ItemKind : unsigned char {
  kMail = 1,
  kBill = 2,
  kMessage = 3,
  kLibraryList = 4,
  kArticle = 5,  // no item: a message article's place in its thread
};

// What the history knows an item by.
struct ItemKey {
  ItemKind kind = ItemKind::kMail;
  std::array<unsigned char, 16> digest{};
  bool operator==(const ItemKey&) const = default;
};

// The digest of an item being captured, fed piece by piece.
struct ItemDigest {
  ItemKind kind = ItemKind::kMail;
  Sha256 sha;
};
void BeginItemDigest(ItemDigest& digest, ItemKind kind);
void AddItemText(ItemDigest& digest, std::string_view text);
// The key of the text fed since BeginItemDigest; digest is used up.
[[nodiscard]] ItemKey EndItemDigest(ItemDigest& digest);

// SpoolDir "\morvane.his".
[[nodiscard]] std::string HistoryFileName();

// True when the history holds the item from another run: one that this run
// recorded itself does not count, so that within a run an item shown twice
// is queued twice. False when the history cannot be read (every item is
// then queued).
[[nodiscard]] bool QueuedBefore(const ItemKey& key);
// Records the item as queued by this run, unless the history holds it
// already. A history that cannot be written is named once and left as it
// is; the run goes on.
void RecordQueued(const ItemKey& key);

// A record of another owner than the queue: 11 bytes of its own, found
// whichever run made it.
using RecordValue = std::array<unsigned char, 11>;
// True when the history holds the key; its value then goes to value.
[[nodiscard]] bool FindRecord(const ItemKey& key, RecordValue& value);
// Records the key with the value, as RecordQueued records an item.
void AddRecord(const ItemKey& key, const RecordValue& value);

// The queue lock is taken anew (common/queue.cc says so): other runs may
// have changed the history meanwhile, so it is looked at again. Within one
// hold the file is checked once and an item's lookup serves its record.
void NewHistoryHold();

#endif  // MORVANE_COMMON_HISTORY_H_
