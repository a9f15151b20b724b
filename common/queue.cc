// The mail queue: names, sequence numbers, the lock, writing a pair, listing
// the pairs and reading an envelope.
#include "common/queue.h"

#include <algorithm>

#include "common/config.h"
#include "common/numbers.h"
#include "common/sjis.h"
#include "common/text.h"

std::string QueueDirectory() { return SpoolDirSetting() + "\\mqueue\\"; }

std::string SequenceFileName() { return QueueDirectory() + "sequence.seq"; }

PairNames NamesOfPair(std::string_view queue, std::string_view number) {
  PairNames names;
  names.number = number;
  const std::string base = std::string(queue) + names.number;
  names.txt = base + ".txt";
  names.wrk = base + ".wrk";
  names.out = base + ".out";
  return names;
}

// ---- Numbers ---------------------------------------------------------------

std::string ReadSequence() {
  TextFile file;
  if (DosOpenRead(file, SequenceFileName()) != 0) return "1";
  std::string line;
  DosReadLine(file, line);
  (void)DosClose(file);  // read only: nothing can be lost
  return line;
}

void WriteSequence(std::string_view number) {
  TextFile file;
  std::string temporary;
  if (DosCreateTemporary(file, QueueDirectory(), temporary) != 0) return;
  DosWriteLine(file, number);
  if (DosClose(file) != 0) DosRunError(kRunErrorWrite);
  if (DosReplace(temporary, SequenceFileName()) != 0) (void)DosErase(temporary);
}

namespace {

constexpr uint32_t kLastNumber = 99999999;
constexpr uint32_t kLongestBlock = 256;

// The numbers this run holds: it last wrote top into the sequence file of
// queue, and used the numbers up to last.
struct SequenceHold {
  bool held = false;
  std::string queue;
  uint32_t last = 0, top = 0;
  uint32_t block = 1;
};
SequenceHold hold;

// The file still holds what this run wrote into it. Read, not judged by its
// stamp: a file rewritten in place within one tick of the clock keeps it.
bool FileIsOurs() { return ReadSequence() == NumberText(hold.top); }

}  // namespace

void SettleSequence() {
  if (!hold.held) return;
  if (hold.last != hold.top && DosLock(hold.queue) == 0) {
    if (QueueDirectory() == hold.queue && FileIsOurs())
      WriteSequence(NumberText(hold.last));
    DosUnlock();
  }
  hold.held = false;
}

std::string TakeSequenceNumber() {
  const std::string queue = QueueDirectory();
  if (hold.held && hold.queue != queue) SettleSequence();
  std::string after;
  if (hold.held && hold.last != hold.top)
    after = NumberText(hold.last);
  else if (hold.held && FileIsOurs())
    after = NumberText(hold.top);
  else
    after = ReadSequence();
  return FreeSequenceNumber(NextNumberText(after));
}

void UseSequenceNumber(std::string_view number) {
  const std::string queue = QueueDirectory();
  // A pair number: 1 to 99999999, as TakeSequenceNumber gives it.
  const uint32_t value = static_cast<uint32_t>(TextToInt32(number));
  // A number already written off (the last one used, again) is ahead too.
  const bool ahead = hold.held && hold.queue == queue && value >= hold.last &&
                     value <= hold.top;
  if (!ahead) {
    // A new block from this number, the longer the more pairs the run makes.
    if (hold.held && hold.queue == queue)
      hold.block = std::min(hold.block * 2, kLongestBlock);
    else
      hold.block = 1;
    const uint32_t top = value > kLastNumber - (hold.block - 1)
                             ? kLastNumber
                             : value + (hold.block - 1);
    WriteSequence(NumberText(top));
    hold.held = true;
    hold.queue = queue;
    hold.top = top;
    DosAtExit(SettleSequence);
  }
  hold.last = value;
}

std::string FreeSequenceNumber(std::string number) {
  const std::string queue = QueueDirectory();
  for (;;) {
    const PairNames names = NamesOfPair(queue, number);
    if (!DosIsFile(names.txt) && !DosIsFile(names.wrk)) return number;
    number = NextNumberText(number);
  }
}

// ---- The lock --------------------------------------------------------------

namespace {

// The queue locks this program took and still holds.
int locks_held = 0;

}  // namespace

void LockQueue() {
  if (locks_held == 0) NewHistoryHold();
  if (DosLock(QueueDirectory()) == 0) ++locks_held;
}

void UnlockQueue() {
  if (locks_held == 0) return;
  --locks_held;
  DosUnlock();
}

bool QueueIsLocked() { return locks_held > 0; }

// ---- Writing a pair --------------------------------------------------------

namespace {

// Creates a new temporary file in the queue directory, mode 0600; ends the
// program naming shown when it cannot be made.
void CreateTemporaryOrStop(TextFile& file, std::string& temporary,
                           std::string_view shown) {
  if (DosCreateTemporary(file, QueueDirectory(), temporary) != 0)
    StopOnFile(shown, " が書けません."_sj);
}

// Gives the closed temporary file its queue name; ends the program naming it
// when it cannot.
void PlaceOrStop(std::string_view temporary, std::string_view name) {
  DosSyncAtExit(QueueDirectory());
  if (DosPlace(temporary, name) != 0) StopOnFile(name, " が書けません."_sj);
}

// The item whose pairs are being placed, between BeginItem and EndItem.
struct OpenItem {
  bool open = false;
  bool placed = false;  // one of its pairs is whole in the queue
  ItemKey key;
};
OpenItem open_item;

}  // namespace

void StartPair(PairWriter& pair, std::string_view number) {
  // The number is written off before its pair appears: whatever stops the
  // program after this, no later run takes it again.
  UseSequenceNumber(number);
  pair.names = NamesOfPair(QueueDirectory(), number);
  CreateTemporaryOrStop(pair.txt, pair.temporary, pair.names.txt);
}

void PlacePair(PairWriter& pair, const Envelope& envelope) {
  CloseOrStop(pair.txt);
  TextFile wrk;
  std::string temporary;
  CreateTemporaryOrStop(wrk, temporary, pair.names.wrk);
  DosWriteLine(wrk, envelope.domain);
  DosWriteLine(wrk, envelope.sender);
  DosWriteLine(wrk, envelope.recipient);
  CloseOrStop(wrk);
  // Both files are written: the pair appears whole, N.txt first, or not at
  // all, whatever ends the program meanwhile.
  DosHoldEnd();
  PlaceOrStop(pair.temporary, pair.names.txt);
  DosSyncAtExit(QueueDirectory());
  if (DosPlace(temporary, pair.names.wrk) != 0) {
    (void)DosErase(pair.names.txt);
    StopOnFile(pair.names.wrk, " が書けません."_sj);
  }
  DosReleaseEnd();
  open_item.placed = open_item.open;
}

// An item is queued and recorded, or neither, whatever signal ends the
// program between its first pair and its record.
void BeginItem(const ItemKey& key) {
  DosHoldEnd();
  open_item.open = true;
  open_item.placed = false;
  open_item.key = key;
}

bool EndItem() {
  const bool placed = open_item.placed;
  if (placed) RecordQueued(open_item.key);
  const bool open = open_item.open;
  open_item = OpenItem{};
  if (open) DosReleaseEnd();
  return placed;
}

// ---- Reading the queue -----------------------------------------------------

uint32_t PairNumber(std::string_view name) {
  size_t dot = name.find('.');
  if (dot == 0 || dot == std::string_view::npos || dot > 8) return 0;
  std::string extension = LowerAscii(name.substr(dot + 1));
  if (extension != "txt" && extension != "wrk" && extension != "out") return 0;
  if (name[0] == '0') return 0;
  uint32_t value = 0;
  for (char c : name.substr(0, dot)) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value;
}

bool ListQueueNumbers(std::string_view queue, std::vector<uint32_t>& numbers) {
  numbers.clear();
  std::vector<std::string> names;
  if (!DosListDirectory(queue, names)) return false;
  for (const std::string& name : names) {
    uint32_t number = PairNumber(name);
    if (number != 0) numbers.push_back(number);
  }
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return true;
}

std::string ReadEnvelope(std::string_view name, Envelope& envelope) {
  TextFile file;
  if (DosOpenReadMail(file, name) != 0) return "it cannot be read";
  std::vector<std::string> lines;
  std::string line;
  while (lines.size() <= 3 && DosReadLine(file, line, kWholeLine))
    lines.push_back(line);
  (void)DosClose(file);
  if (lines.size() != 3)
    return lines.size() > 3
               ? "it has more than three lines"
               : "it has " + std::to_string(lines.size()) + " lines, not three";
  envelope.domain = lines[0];
  envelope.sender = lines[1];
  envelope.recipient = lines[2];
  if (envelope.recipient.empty()) return "its recipient line is empty";
  return "";
}
