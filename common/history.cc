// The history of queued items: the digest of an item, the table's records,
// its lookup, its records and its rebuilds.
#include "common/history.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/config.h"
#include "common/sjis.h"
#include "common/text.h"
#include "host/host.h"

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

namespace {

// ---- Records ---------------------------------------------------------------
//
// All numbers little-endian. The header: bytes 0-15 the format's name, 16-19
// the table's size as a power of two, 20-23 the records in use, 24-27 zero,
// 28-31 the check. A record: 0-15 the digest, 16-23 the run that made it, 24
// the kind, 25-27 zero, 28-31 the check. The check is FNV-1a of bytes 0-27.

constexpr std::string_view kFormat = "morvane-history1";
constexpr size_t kRecord = 32;
constexpr uint32_t kFirstBits = 12;  // 4096 slots: 128 KB
constexpr uint32_t kMostBits = 31;   // the count stays within 32 bits
constexpr size_t kProbeWindow = 16;  // slots a lookup reads at once
constexpr size_t kPage = 4096;       // of the table a rebuild works on
constexpr size_t kPagesHeld = 64;    // 256 KB while a table is built
constexpr size_t kScanSlots = 2048;  // read at once from the old table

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

std::string HeaderBytes(uint32_t bits, uint32_t count) {
  std::string bytes(kRecord, '\0');
  std::memcpy(bytes.data(), kFormat.data(), kFormat.size());
  PutNumber(bytes.data() + 16, bits, 4);
  PutNumber(bytes.data() + 20, count, 4);
  Seal(bytes.data());
  return bytes;
}

void RecordBytes(char* bytes, const ItemKey& key, uint64_t run) {
  std::memset(bytes, 0, kRecord);
  std::memcpy(bytes, key.digest.data(), key.digest.size());
  PutNumber(bytes + 16, run, 8);
  bytes[24] = static_cast<char>(key.kind);
  Seal(bytes);
}

enum class Slot { kEmpty, kSound, kDamaged };

Slot ReadSlot(const char* bytes, ItemKey& key, uint64_t& run) {
  if (std::all_of(bytes, bytes + kRecord, [](char c) { return c == 0; }))
    return Slot::kEmpty;
  const unsigned char kind = static_cast<unsigned char>(bytes[24]);
  if (!Sealed(bytes) || kind < 1 || kind > 4) return Slot::kDamaged;
  std::memcpy(key.digest.data(), bytes, key.digest.size());
  run = NumberAt(bytes + 16, 8);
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

// ---- The open history ------------------------------------------------------

// What a walk from the digest's slot met.
struct Probe {
  bool found = false;
  uint64_t run = 0;  // of the record found
  bool damaged = false;
  bool has_empty = false;
  uint64_t empty = 0;  // the slot where the item's record goes
};

struct History {
  std::string name;  // HistoryFileName when it was opened or tried
  DosRecordFile file;
  bool open = false;
  uint32_t bits = 0, count = 0;
  bool unreadable = false;  // said: it is not looked up this run
  bool unwritable = false;  // said: nothing more is recorded this run
  bool damage_said = false;
  uint64_t run = 0;  // this run's mark in its records
  // Within one hold of the queue lock: the file was checked and its header
  // read, and the last lookup (of last_key) stands until the next write.
  bool checked = false;
  bool has_last = false;
  ItemKey last_key;
  Probe last;
};
History history;

std::string Directory(std::string_view name) {
  return std::string(name.substr(0, name.rfind('\\') + 1));
}

void SayUnreadable() {
  history.unreadable = true;
  Say(history.name +
      std::string(" が読めません. 全ての項目をキューに入れます."_sj));
}

void SayUnwritable() {
  if (!history.unwritable)
    Say(history.name + std::string(" が書けません. 記録せずに続けます."_sj));
  history.unwritable = true;
}

void SayDamaged() {
  if (!history.damage_said)
    Say(history.name +
        std::string(" が壊れています. 壊れた記録は無いものとして続けます."_sj));
  history.damage_said = true;
}

void Close() {
  DosCloseRecords(history.file);
  history.open = false;
  history.checked = history.has_last = false;
}

// Takes the header into history; false when it is damaged.
bool ReadHeader() {
  char bytes[kRecord];
  if (DosReadRecords(history.file, 0, bytes, kRecord) != kRecord) return false;
  if (std::memcmp(bytes, kFormat.data(), kFormat.size()) != 0 ||
      !Sealed(bytes) || NumberAt(bytes + 24, 4) != 0)
    return false;
  const uint64_t bits = NumberAt(bytes + 16, 4);
  if (bits < 1 || bits > kMostBits) return false;
  history.bits = static_cast<uint32_t>(bits);
  history.count = static_cast<uint32_t>(NumberAt(bytes + 20, 4));
  return true;
}

Probe ProbeFor(const ItemKey& key) {
  Probe probe;
  const uint64_t slots = SlotsOf(history.bits);
  uint64_t slot = HomeOf(key, history.bits);
  char bytes[kProbeWindow * kRecord];
  for (uint64_t seen = 0; seen < slots;) {
    const size_t wanted =
        static_cast<size_t>(std::min<uint64_t>(kProbeWindow, slots - slot));
    std::memset(bytes, 0, sizeof bytes);  // past a cut end: empty
    (void)DosReadRecords(history.file, OffsetOf(slot), bytes, wanted * kRecord);
    for (size_t i = 0; i < wanted && seen < slots; ++i, ++seen) {
      ItemKey found;
      uint64_t run = 0;
      const Slot state = ReadSlot(bytes + i * kRecord, found, run);
      if (state == Slot::kEmpty) {
        probe.has_empty = true;
        probe.empty = slot + i;
        return probe;
      }
      if (state == Slot::kDamaged) {
        probe.damaged = true;
      } else if (found == key) {
        probe.found = true;
        probe.run = run;
        return probe;
      }
    }
    slot = (slot + wanted) & (slots - 1);
  }
  return probe;
}

// ---- Building a table ------------------------------------------------------

// A table being built, in pages held in memory and written back when their
// place is wanted: the records of a rebuild come in the order of their slots,
// so nearly every one lands in a page that is held.
struct Builder {
  DosRecordFile file;
  uint32_t bits = 0;
  uint32_t count = 0;
  bool failed = false;
  struct Page {
    uint64_t number = UINT64_MAX;
    bool dirty = false;
    std::vector<char> bytes;
  };
  std::vector<Page> pages;
};

bool WriteBack(Builder& builder, Builder::Page& page) {
  // The last page is written up to the table's end alone: the file is the
  // table's size exactly.
  const uint64_t offset = page.number * kPage;
  const size_t size = static_cast<size_t>(
      std::min<uint64_t>(kPage, SizeOf(builder.bits) - offset));
  if (page.dirty && !DosWriteRecords(builder.file, offset,
                                     std::string_view(page.bytes.data(), size)))
    builder.failed = true;
  page.dirty = false;
  return !builder.failed;
}

// The page that holds the slot, read in when it is not held.
Builder::Page& PageOf(Builder& builder, uint64_t slot) {
  const uint64_t number = OffsetOf(slot) / kPage;
  // Mixed, so that the two halves a doubling fills never share a place.
  Builder::Page& page =
      builder.pages[(number * 0x9E3779B97F4A7C15ull) >> 58 & (kPagesHeld - 1)];
  if (page.number != number) {
    WriteBack(builder, page);
    page.bytes.assign(kPage, '\0');
    (void)DosReadRecords(builder.file, number * kPage, page.bytes.data(),
                         kPage);
    page.number = number;
  }
  return page;
}

void AddToBuilder(Builder& builder, const char* record, const ItemKey& key) {
  const uint64_t slots = SlotsOf(builder.bits);
  uint64_t slot = HomeOf(key, builder.bits);
  for (uint64_t seen = 0; seen < slots; ++seen) {
    Builder::Page& page = PageOf(builder, slot);
    char* bytes = page.bytes.data() + OffsetOf(slot) % kPage;
    ItemKey there;
    uint64_t run = 0;
    const Slot state = ReadSlot(bytes, there, run);
    if (state == Slot::kSound && there == key) return;  // held twice: once
    if (state == Slot::kEmpty) {
      std::memcpy(bytes, record, kRecord);
      page.dirty = true;
      ++builder.count;
      return;
    }
    slot = (slot + 1) & (slots - 1);
  }
  builder.failed = true;  // no room: cannot be, a table is never full
}

// Carries the sound records among the first scan slots of the open history,
// if any, into a new table of 2^bits slots (more when scan needs them),
// which then takes the history's place. False (said) when it cannot be
// written.
bool Rebuild(uint32_t bits, uint64_t scan) {
  if (!history.open) scan = 0;
  while (bits < kMostBits && SlotsOf(bits) < scan) ++bits;

  const std::string temporary = Directory(history.name) + "morvane.hnw";
  Builder builder;
  builder.bits = bits;
  builder.pages.resize(kPagesHeld);
  if (DosCreateRecords(builder.file, temporary) != 0) {
    SayUnwritable();
    return false;
  }
  builder.failed = !DosSizeRecords(builder.file, SizeOf(bits));
  std::vector<char> block;
  if (scan > 0) block.resize(kScanSlots * kRecord);
  for (uint64_t first = 0; first < scan && !builder.failed;
       first += kScanSlots) {
    const size_t wanted =
        static_cast<size_t>(std::min<uint64_t>(kScanSlots, scan - first));
    const size_t got = DosReadRecords(history.file, OffsetOf(first),
                                      block.data(), wanted * kRecord) /
                       kRecord;
    for (size_t i = 0; i < got; ++i) {
      ItemKey key;
      uint64_t run = 0;
      const char* record = block.data() + i * kRecord;
      if (ReadSlot(record, key, run) == Slot::kSound)
        AddToBuilder(builder, record, key);
    }
  }
  for (Builder::Page& page : builder.pages) WriteBack(builder, page);
  if (!builder.failed)
    builder.failed =
        !DosWriteRecords(builder.file, 0, HeaderBytes(bits, builder.count)) ||
        !DosSyncRecords(builder.file) ||
        !DosPlaceRecords(builder.file, history.name);
  if (builder.failed) {
    DosCloseRecords(builder.file);
    (void)DosErase(temporary);
    SayUnwritable();
    return false;
  }
  Close();
  history.file = std::move(builder.file);
  history.open = true;
  history.checked = true;
  history.bits = bits;
  history.count = builder.count;
  DosSyncAtExit(Directory(history.name));
  return true;
}

// The history of the SpoolDir in force, open and its header read; a new one
// made when there is none, a damaged one built again. False when it cannot
// be read.
bool Ready() {
  const std::string name = HistoryFileName();
  if (history.name != name) {
    Close();
    const uint64_t run = history.run;
    history = History{};
    history.name = name;
    history.run = run;
  }
  if (history.run == 0) history.run = DosRandomNumber();
  if (history.unreadable) return false;
  if (history.open && history.checked) return true;
  if (history.open && !DosRecordsStillNamed(history.file)) Close();
  if (history.open) {
    if (ReadHeader()) return history.checked = true;
  } else {
    const int error = DosOpenRecords(history.file, name);
    if (error == kDosFileNotFound)
      return !history.unwritable && Rebuild(kFirstBits, 0);
    if (error != 0) {
      SayUnreadable();
      return false;
    }
    history.open = true;
    if (ReadHeader() && DosRecordsSize(history.file) == SizeOf(history.bits))
      return history.checked = true;
  }
  // Damaged: a sound header keeps the table's size and what lies past it is
  // no part of it; without one every block of the file may be a record.
  SayDamaged();
  const uint64_t size = DosRecordsSize(history.file);
  const uint64_t blocks = size > kRecord ? size / kRecord - 1 : 0;
  const bool sound_header = ReadHeader();
  if (!history.unwritable &&
      Rebuild(sound_header ? history.bits : kFirstBits,
              sound_header ? std::min(blocks, SlotsOf(history.bits)) : blocks))
    return true;
  Close();
  return false;
}

// A probe for the key; a damaged record on the way builds the table again
// first, without the damage.
Probe SoundProbeFor(const ItemKey& key) {
  Probe probe = ProbeFor(key);
  if (!probe.damaged) return probe;
  SayDamaged();
  if (!Rebuild(history.bits, SlotsOf(history.bits))) return probe;
  return ProbeFor(key);
}
}  // namespace

bool QueuedBefore(const ItemKey& key) {
  if (!Ready()) return false;
  history.last = SoundProbeFor(key);
  history.has_last = true;
  history.last_key = key;
  return history.last.found && history.last.run != history.run;
}

void RecordQueued(const ItemKey& key) {
  if (!Ready() || history.unwritable) return;
  Probe probe = history.has_last && history.last_key == key
                    ? history.last
                    : SoundProbeFor(key);
  history.has_last = false;
  if (probe.found || history.unwritable) return;
  if (!probe.has_empty || (history.count + 1 > SlotsOf(history.bits) / 2 &&
                           history.bits < kMostBits)) {
    if (!Rebuild(history.bits + 1, SlotsOf(history.bits))) return;
    probe = ProbeFor(key);
    if (probe.found) return;
  }
  char record[kRecord];
  RecordBytes(record, key, history.run);
  if (!probe.has_empty ||
      !DosWriteRecords(history.file, OffsetOf(probe.empty),
                       std::string_view(record, kRecord)) ||
      !DosWriteRecords(history.file, 0,
                       HeaderBytes(history.bits, ++history.count))) {
    SayUnwritable();
    return;
  }
  DosSyncAtExit(Directory(history.name));
}

void NewHistoryHold() { history.checked = history.has_last = false; }
