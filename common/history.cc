// The history of queued items: the open table, its lookup, its records and
// its rebuilds (the records' layout is common/history_records.h).
#include "common/history.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/config.h"
#include "common/history_records.h"
#include "common/sjis.h"
#include "common/text.h"
#include "host/host.h"

namespace {

using history_records::HeaderBytes;
using history_records::HeaderOf;
using history_records::HomeOf;
using history_records::kFirstBits;
using history_records::kMostBits;
using history_records::kRecord;
using history_records::OffsetOf;
using history_records::ReadSlot;
using history_records::RecordBytes;
using history_records::RunOf;
using history_records::SizeOf;
using history_records::Slot;
using history_records::SlotsOf;
using history_records::ValueOfRun;

constexpr size_t kProbeWindow = 16;  // slots a lookup reads at once
constexpr size_t kPage = 4096;       // of the table a rebuild works on
constexpr size_t kPagesHeld = 64;    // 256 KB while a table is built
constexpr size_t kScanSlots = 2048;  // read at once from the old table

// ---- The open history ------------------------------------------------------

// What a walk from the digest's slot met.
struct Probe {
  bool found = false;
  RecordValue value{};  // of the record found
  bool damaged = false;
  bool has_empty = false;
  uint64_t empty = 0;  // the slot where the item's record goes
};

struct History {
  std::string name;  // HistoryFileName when it was opened or tried
  DosRecordFile file;
  bool open = false;
  uint32_t bits = 0, count = 0;
  bool unreadable = false;  // said: it holds nothing for the rest of the run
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

// The file's host path and the system's reason, on standard error.
void SayReason(std::string_view name, std::string_view reason) {
  DosPrintErrorLine(
      ProgramLine(DosHostPath(name) + ": " + std::string(reason)));
}

void Close();

// The history holds nothing for the rest of the run.
void SayUnreadable(std::string_view reason) {
  if (history.unreadable) return;
  history.unreadable = true;
  Say(history.name +
      std::string(" が読めません. 全ての項目をキューに入れます."_sj));
  SayReason(history.name, reason);
  Close();
}

// name is the file that cannot be written: the history or its rebuild.
void SayUnwritable(std::string_view name, std::string_view reason) {
  if (!history.unwritable) {
    Say(std::string(name) +
        std::string(" が書けません. 記録せずに続けます."_sj));
    SayReason(name, reason);
  }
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

// Reads from the open history; false when it cannot be read (said, and the
// history then holds nothing for the run).
bool ReadHistory(uint64_t offset, char* bytes, size_t count, size_t& got) {
  if (DosReadRecords(history.file, offset, bytes, count, got)) return true;
  SayUnreadable(history.file.error);
  return false;
}

// Takes the header into history; false when it is damaged or cannot be
// read.
bool ReadHeader() {
  char bytes[kRecord];
  size_t got = 0;
  return ReadHistory(0, bytes, kRecord, got) && got == kRecord &&
         HeaderOf(bytes, history.bits, history.count);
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
    size_t got = 0;
    if (!ReadHistory(OffsetOf(slot), bytes, wanted * kRecord, got))
      return Probe{};
    for (size_t i = 0; i < wanted && seen < slots; ++i, ++seen) {
      ItemKey found;
      RecordValue value{};
      const Slot state = ReadSlot(bytes + i * kRecord, found, value);
      if (state == Slot::kEmpty) {
        probe.has_empty = true;
        probe.empty = slot + i;
        return probe;
      }
      if (state == Slot::kDamaged) {
        probe.damaged = true;
      } else if (found == key) {
        probe.found = true;
        probe.value = value;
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
  if (page.dirty && !builder.failed &&
      !DosWriteRecords(builder.file, offset,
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
    size_t got = 0;
    if (!DosReadRecords(builder.file, number * kPage, page.bytes.data(), kPage,
                        got))
      builder.failed = true;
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
    RecordValue value{};
    const Slot state = ReadSlot(bytes, there, value);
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

// The sound records among the first scan slots of the open history; false
// when it cannot be read.
bool CountSound(uint64_t scan, uint64_t& count) {
  count = 0;
  std::vector<char> block(kScanSlots * kRecord);
  for (uint64_t first = 0; first < scan; first += kScanSlots) {
    const size_t wanted =
        static_cast<size_t>(std::min<uint64_t>(kScanSlots, scan - first));
    size_t got = 0;
    if (!ReadHistory(OffsetOf(first), block.data(), wanted * kRecord, got))
      return false;
    for (size_t i = 0; i < got / kRecord; ++i) {
      ItemKey key;
      RecordValue value{};
      if (ReadSlot(block.data() + i * kRecord, key, value) == Slot::kSound)
        ++count;
    }
  }
  return true;
}

// Carries the sound records among the first scan slots of the open history,
// if any, into a new table of 2^bits slots (more when sized is set and the
// records need them: a table is at most half full), which then takes the
// history's place. False (said) when it cannot be written or the history
// cannot be read.
bool Rebuild(uint32_t bits, uint64_t scan, bool sized = false) {
  if (!history.open) scan = 0;
  if (sized) {
    uint64_t count = 0;
    if (!CountSound(scan, count)) return false;
    while (bits < kMostBits && count + 1 > SlotsOf(bits) / 2) ++bits;
  }

  const std::string temporary = Directory(history.name) + "morvane.hnw";
  Builder builder;
  builder.bits = bits;
  builder.pages.resize(kPagesHeld);
  if (DosCreateRecords(builder.file, temporary) != 0) {
    SayUnwritable(temporary, builder.file.error);
    return false;
  }
  builder.failed = !DosSizeRecords(builder.file, SizeOf(bits));
  std::vector<char> block;
  if (scan > 0) block.resize(kScanSlots * kRecord);
  bool read = true;
  for (uint64_t first = 0; first < scan && read && !builder.failed;
       first += kScanSlots) {
    const size_t wanted =
        static_cast<size_t>(std::min<uint64_t>(kScanSlots, scan - first));
    size_t got = 0;
    read = ReadHistory(OffsetOf(first), block.data(), wanted * kRecord, got);
    for (size_t i = 0; read && i < got / kRecord; ++i) {
      ItemKey key;
      RecordValue value{};
      const char* record = block.data() + i * kRecord;
      if (ReadSlot(record, key, value) == Slot::kSound)
        AddToBuilder(builder, record, key);
    }
  }
  for (Builder::Page& page : builder.pages)
    if (read) WriteBack(builder, page);
  std::string failed_name = temporary;
  if (read && !builder.failed) {
    builder.failed =
        !DosWriteRecords(builder.file, 0, HeaderBytes(bits, builder.count)) ||
        !DosSyncRecords(builder.file);
    if (!builder.failed && !DosPlaceRecords(builder.file, history.name)) {
      builder.failed = true;
      failed_name = history.name;
    }
  }
  if (!read || builder.failed) {
    const std::string reason = builder.file.error;
    DosCloseRecords(builder.file);
    (void)DosErase(temporary);
    if (read) SayUnwritable(failed_name, reason);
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

// The table's size as a power of two when the file is a table's size
// exactly; 0 else.
uint32_t BitsOfSize(uint64_t size) {
  for (uint32_t bits = 1; bits <= kMostBits; ++bits)
    if (SizeOf(bits) == size) return bits;
  return 0;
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
      SayUnreadable(history.file.error);
      return false;
    }
    history.open = true;
    if (ReadHeader() && DosRecordsSize(history.file) == SizeOf(history.bits))
      return history.checked = true;
  }
  if (history.unreadable) return false;
  // Damaged: a sound header keeps the table's size and what lies past it is
  // no part of it; without one every block of the file may be a record, and
  // the new table is as large as the sound ones need.
  SayDamaged();
  const uint64_t size = DosRecordsSize(history.file);
  const uint64_t blocks = size > kRecord ? size / kRecord - 1 : 0;
  const bool sound_header = ReadHeader();
  if (history.unreadable) return false;
  if (!history.unwritable &&
      Rebuild(sound_header ? history.bits : kFirstBits,
              sound_header ? std::min(blocks, SlotsOf(history.bits)) : blocks,
              !sound_header))
    return true;
  if (history.unreadable) return false;
  // It cannot be built again: as it stands, the table still holds back what
  // its sound records hold, when its size is known.
  if (!sound_header) history.bits = BitsOfSize(size);
  if (history.bits == 0) {
    Close();
    return false;
  }
  return history.checked = true;
}

// A probe for the key; a damaged record on the way builds the table again
// first, without the damage (when it can be written).
Probe SoundProbeFor(const ItemKey& key) {
  Probe probe = ProbeFor(key);
  if (!probe.damaged || history.unwritable || history.unreadable) return probe;
  SayDamaged();
  if (!Rebuild(history.bits, SlotsOf(history.bits))) return probe;
  return ProbeFor(key);
}

// Looks the key up within the hold; the probe stands for its record.
bool Look(const ItemKey& key, Probe& probe) {
  if (!Ready()) return false;
  probe = SoundProbeFor(key);
  if (history.unreadable) return false;
  history.last = probe;
  history.has_last = true;
  history.last_key = key;
  return probe.found;
}

// Records the key with the value (this run's mark when value is null).
void Add(const ItemKey& key, const RecordValue* value) {
  if (!Ready() || history.unwritable) return;
  Probe probe = history.has_last && history.last_key == key
                    ? history.last
                    : SoundProbeFor(key);
  history.has_last = false;
  if (probe.found || history.unwritable || history.unreadable) return;
  if (!probe.has_empty || (history.count + 1 > SlotsOf(history.bits) / 2 &&
                           history.bits < kMostBits)) {
    if (!Rebuild(history.bits + 1, SlotsOf(history.bits))) return;
    probe = ProbeFor(key);
    if (probe.found || history.unreadable) return;
  }
  char record[kRecord];
  RecordBytes(record, key, value ? *value : ValueOfRun(history.run));
  if (!probe.has_empty ||
      !DosWriteRecords(history.file, OffsetOf(probe.empty),
                       std::string_view(record, kRecord)) ||
      !DosWriteRecords(history.file, 0,
                       HeaderBytes(history.bits, ++history.count))) {
    SayUnwritable(history.name, history.file.error);
    return;
  }
  DosSyncAtExit(Directory(history.name));
}
}  // namespace

bool QueuedBefore(const ItemKey& key) {
  Probe probe;
  return Look(key, probe) && RunOf(probe.value) != history.run;
}

void RecordQueued(const ItemKey& key) { Add(key, nullptr); }

bool FindRecord(const ItemKey& key, RecordValue& value) {
  Probe probe;
  if (!Look(key, probe)) return false;
  value = probe.value;
  return true;
}

void AddRecord(const ItemKey& key, const RecordValue& value) {
  Add(key, &value);
}

void NewHistoryHold() { history.checked = history.has_last = false; }
