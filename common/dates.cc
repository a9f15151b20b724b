// Dates, sequence numbers and message identifiers.
#include "common/dates.h"

#include <algorithm>
#include <array>

#include "common/config.h"
#include "common/numbers.h"
#include "common/sjis.h"
#include "common/text.h"

namespace {

// The queue locks this program took and still holds.
int locks_held = 0;

}  // namespace

std::string QueueDirectory() { return SpoolDirSetting() + "\\mqueue\\"; }

std::string SequenceFileName() { return QueueDirectory() + "sequence.seq"; }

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

uint32_t NumberOf(std::string_view text) {
  uint32_t value = 0;
  for (char c : text) value = value * 10 + static_cast<uint32_t>(c - '0');
  return value;
}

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

namespace {}  // namespace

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
  const uint32_t value = NumberOf(number);
  const bool ahead = hold.held && hold.queue == queue && value > hold.last &&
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

void LockQueue() {
  if (DosLock(QueueDirectory()) == 0) ++locks_held;
}

void UnlockQueue() {
  if (locks_held == 0) return;
  --locks_held;
  DosUnlock();
}

void CreateQueueTemporaryOrStop(TextFile& file, std::string& name,
                                std::string_view shown) {
  if (DosCreateTemporary(file, QueueDirectory(), name) == 0) return;
  if (!shown.empty()) StopOnFile(shown, " が書けません."_sj);
  StopOnFile(QueueDirectory() +
                 FreeSequenceNumber(NextNumberText(ReadSequence())) + ".txt",
             " が書けません."_sj);
}

void PlaceInQueueOrStop(std::string_view temporary, std::string_view name) {
  DosSyncAtExit(QueueDirectory());
  if (DosPlace(temporary, name) != 0) StopOnFile(name, " が書けません."_sj);
}

std::string FreeSequenceNumber(std::string number) {
  const std::string queue = QueueDirectory();
  while (DosIsFile(queue + number + ".txt") ||
         DosIsFile(queue + number + ".wrk"))
    number = NextNumberText(number);
  return number;
}

std::string_view DayName(int weekday) {
  static constexpr std::array<std::string_view, 7> kDays = {
      "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  if (weekday < 0 || weekday > 6) return {};
  return kDays[weekday];
}

std::string_view MonthName(int month) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun",
      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (month < 1 || month > 12) return {};
  return kMonths[month - 1];
}

std::string TwoDigitYear(int year) {
  return TwoDigits(year < 2000 ? year - 1900 : year - 2000);
}

std::string DateLine(const DosDateTime& now) {
  std::string line = "Date: ";
  line += DayName(now.weekday);
  line += ", " + NumberText(static_cast<uint32_t>(now.day)) + " ";
  line += MonthName(now.month);
  line += " " + TwoDigitYear(now.year) + " " + TwoDigits(now.hour) + ":" +
          TwoDigits(now.minute) + ":" + TwoDigits(now.second) + " JST";
  return line;
}

std::string MessageIdLine(const DosDateTime& now, int number,
                          std::string_view sequence) {
  std::string line = "Message-Id: <" + UpperAscii(DosGetEnv("USER")) + ".";
  line += TwoDigitYear(now.year);
  line += MonthName(now.month);
  line += TwoDigits(now.day) + TwoDigits(now.hour) + TwoDigits(now.minute) +
          TwoDigits(now.second) + TwoDigits(number) + ".";
  line += sequence;
  line += "@" + HostnameSetting() + "." + DomainnameSetting() + ">";
  return line;
}

uint32_t ClockSeed(const DosDateTime& now) {
  uint32_t days =
      static_cast<uint32_t>((now.year * 13 + now.month) * 32 + now.day);
  return days * 86400u +
         static_cast<uint32_t>((now.hour * 60 + now.minute) * 60 + now.second);
}

int NextRandomNumber(uint32_t& state) {
  state = state * 134775813u + 1u;
  return static_cast<int>((static_cast<uint64_t>(state) * 99u) >> 32);
}

bool IsHeaderLine(std::string_view text) {
  size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon + 1 >= text.size()) return false;
  return text[colon + 1] == ' ' &&
         text.substr(0, colon).find(' ') == std::string_view::npos;
}

std::string AddressOf(std::string_view text) {
  size_t open = text.find('<');
  if (open != std::string_view::npos) {
    size_t close = text.find('>', open + 1);
    if (close == std::string_view::npos) return "";
    return std::string(text.substr(open + 1, close - open - 1));
  }
  size_t start = text.find_first_not_of(" (<");
  if (start == std::string_view::npos) return "";
  size_t end = text.find_first_of(" (<)>", start);
  return std::string(text.substr(start, end == std::string_view::npos
                                            ? std::string_view::npos
                                            : end - start));
}

bool OpenSignature(TextFile& signature) {
  return DosOpenRead(signature, EnvDirectory("HOME") + "SIGNATUR") == kDosDone;
}

void AppendSignature(TextFile& file) {
  TextFile signature;
  if (!OpenSignature(signature)) return;
  std::string line;
  while (DosReadLine(signature, line)) DosWriteLine(file, line);
  CloseOrStop(signature);
}
