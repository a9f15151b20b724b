// Listing the queue and reading envelopes.

#include "deliver/queue.h"

#include <dirent.h>

#include <algorithm>

#include "common/text.h"
#include "host/host.h"

namespace {

// The number of a pair file's name, or 0 when the name is not one.
uint32_t PairNumber(std::string_view name) {
  size_t dot = name.find('.');
  if (dot == 0 || dot == std::string_view::npos || dot > 8) return 0;
  std::string extension = LowerAscii(name.substr(dot + 1));
  if (extension != "txt" && extension != "wrk") return 0;
  if (name[0] == '0') return 0;
  uint32_t value = 0;
  for (char c : name.substr(0, dot)) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value;
}

}  // namespace

bool ListQueueNumbers(std::string_view queue, std::vector<uint32_t>& numbers) {
  numbers.clear();
  DIR* dir = opendir(DosHostPath(queue).c_str());
  if (dir == nullptr) return false;
  while (dirent* entry = readdir(dir)) {
    uint32_t number = PairNumber(entry->d_name);
    if (number != 0) numbers.push_back(number);
  }
  closedir(dir);
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return true;
}

bool IsSoundAddress(std::string_view address) {
  if (address.empty() || address[0] == '-') return false;
  for (unsigned char c : address)
    if (c <= 0x20 || c >= 0x7F) return false;
  return true;
}

std::string ReadEnvelope(std::string_view wrk_name, Envelope& envelope) {
  TextFile file;
  if (DosOpenRead(file, wrk_name) != 0) return "it cannot be read";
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
  if (!IsSoundAddress(envelope.recipient))
    return "its recipient is not an address that can be handed on";
  if (!envelope.sender.empty() && !IsSoundAddress(envelope.sender))
    return "its sender is not an address that can be handed on";
  return "";
}
