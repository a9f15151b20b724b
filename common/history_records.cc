// The history's file as records: the digest of an item, the header and the
// 32-byte records, their checks and the slot a key names.
#include "common/history_records.h"

#include <algorithm>
#include <cstring>

#include "common/config.h"

// ---- The digest ------------------------------------------------------------

void BeginItemDigest(ItemDigest& digest, ItemKind kind) {
  digest.kind = kind;
  Sha256Begin(digest.sha);
  const char kind_byte = static_cast<char>(kind);
  Sha256Add(digest.sha, std::string_view(&kind_byte, 1));
}

void AddItemText(ItemDigest& digest, std::string_view text) {
  Sha256AddPiece(digest.sha, text);
}

ItemKey EndItemDigest(ItemDigest& digest) {
  ItemKey key;
  key.kind = digest.kind;
  const Sha256Digest whole = Sha256End(digest.sha);
  std::copy_n(whole.begin(), key.digest.size(), key.digest.begin());
  return key;
}

std::string HistoryFileName() { return SpoolDirSetting() + "\\morvane.his"; }

namespace history_records {

// ---- Records ---------------------------------------------------------------
//
// All numbers little-endian. The header: bytes 0-15 the format's name, 16-19
// the table's size as a power of two, 20-23 the records in use, 24-27 zero,
// 28-31 the check. A record: 0-15 the digest, 16-23 bytes 0-7 of its value
// (an item's: the run that made it), 24 the kind, 25-27 bytes 8-10 of its
// value (an item's: zero), 28-31 the check. The check is FNV-1a of bytes
// 0-27.

namespace {

uint32_t CheckOf(const char* bytes) {
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < kRecord - 4; ++i) {
    hash ^= static_cast<unsigned char>(bytes[i]);
    hash *= 16777619u;
  }
  return hash;
}

void PutNumber(char* at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    at[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint64_t NumberAt(const char* at, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(at[i]);
  return value;
}

void Seal(char* bytes) { PutNumber(bytes + 28, CheckOf(bytes), 4); }

bool Sealed(const char* bytes) {
  return NumberAt(bytes + 28, 4) == CheckOf(bytes);
}

}  // namespace

std::string HeaderBytes(uint32_t bits, uint32_t count) {
  std::string bytes(kRecord, '\0');
  std::memcpy(bytes.data(), kFormat.data(), kFormat.size());
  PutNumber(bytes.data() + 16, bits, 4);
  PutNumber(bytes.data() + 20, count, 4);
  Seal(bytes.data());
  return bytes;
}

void RecordBytes(char* bytes, const ItemKey& key, const RecordValue& value) {
  std::memset(bytes, 0, kRecord);
  std::memcpy(bytes, key.digest.data(), key.digest.size());
  std::memcpy(bytes + 16, value.data(), 8);
  bytes[24] = static_cast<char>(key.kind);
  std::memcpy(bytes + 25, value.data() + 8, 3);
  Seal(bytes);
}

RecordValue ValueOfRun(uint64_t run) {
  RecordValue value{};
  PutNumber(reinterpret_cast<char*>(value.data()), run, 8);
  return value;
}

uint64_t RunOf(const RecordValue& value) {
  return NumberAt(reinterpret_cast<const char*>(value.data()), 8);
}

Slot ReadSlot(const char* bytes, ItemKey& key, RecordValue& value) {
  if (std::all_of(bytes, bytes + kRecord, [](char c) { return c == 0; }))
    return Slot::kEmpty;
  const unsigned char kind = static_cast<unsigned char>(bytes[24]);
  if (!Sealed(bytes) || kind < 1 || kind > 5) return Slot::kDamaged;
  std::memcpy(key.digest.data(), bytes, key.digest.size());
  std::memcpy(value.data(), bytes + 16, 8);
  std::memcpy(value.data() + 8, bytes + 25, 3);
  key.kind = static_cast<ItemKind>(kind);
  return Slot::kSound;
}

uint64_t SlotsOf(uint32_t bits) { return uint64_t{1} << bits; }

uint64_t SizeOf(uint32_t bits) { return kRecord * (1 + SlotsOf(bits)); }

uint64_t OffsetOf(uint64_t slot) { return kRecord * (1 + slot); }

// The slot the digest names.
uint64_t HomeOf(const ItemKey& key, uint32_t bits) {
  return NumberAt(reinterpret_cast<const char*>(key.digest.data()), 8) &
         (SlotsOf(bits) - 1);
}

bool HeaderOf(const char* bytes, uint32_t& bits, uint32_t& count) {
  if (std::memcmp(bytes, kFormat.data(), kFormat.size()) != 0 ||
      !Sealed(bytes) || NumberAt(bytes + 24, 4) != 0)
    return false;
  const uint64_t size = NumberAt(bytes + 16, 4);
  if (size < 1 || size > kMostBits) return false;
  bits = static_cast<uint32_t>(size);
  count = static_cast<uint32_t>(NumberAt(bytes + 20, 4));
  return true;
}

}  // namespace history_records
