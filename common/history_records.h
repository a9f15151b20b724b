// The history's file (common/history.h) as records, for the history alone:
// the header ("morvane-history1", the table's size as a power of two, the
// records in use, a check) and the 32-byte records (a key, 11 bytes of
// value, a check), and the slot where a key's walk begins.
#ifndef MORVANE_COMMON_HISTORY_RECORDS_H_
#define MORVANE_COMMON_HISTORY_RECORDS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/history.h"

namespace history_records {

inline constexpr std::string_view kFormat = "morvane-history1";
inline constexpr size_t kRecord = 32;
inline constexpr uint32_t kFirstBits = 12;  // 4096 slots: 128 KB
inline constexpr uint32_t kMostBits = 31;   // the count stays within 32 bits

// The header of a table of 2^bits slots holding count records.
[[nodiscard]] std::string HeaderBytes(uint32_t bits, uint32_t count);
// Takes the table's size and count from a header; false when it is damaged.
[[nodiscard]] bool HeaderOf(const char* bytes, uint32_t& bits, uint32_t& count);

// Writes the record of the key and value into bytes (kRecord of them).
void RecordBytes(char* bytes, const ItemKey& key, const RecordValue& value);
// An item's value: the run that recorded it.
[[nodiscard]] RecordValue ValueOfRun(uint64_t run);
[[nodiscard]] uint64_t RunOf(const RecordValue& value);

enum class Slot { kEmpty, kSound, kDamaged };
// What the slot's bytes hold; a sound record's key and value go to key and
// value.
[[nodiscard]] Slot ReadSlot(const char* bytes, ItemKey& key,
                            RecordValue& value);

[[nodiscard]] uint64_t SlotsOf(uint32_t bits);
// The file's size for a table of 2^bits slots, and a slot's offset in it.
[[nodiscard]] uint64_t SizeOf(uint32_t bits);
[[nodiscard]] uint64_t OffsetOf(uint64_t slot);
// The slot where the key's walk begins in a table of 2^bits slots.
[[nodiscard]] uint64_t HomeOf(const ItemKey& key, uint32_t bits);

}  // namespace history_records

#endif  // MORVANE_COMMON_HISTORY_RECORDS_H_
