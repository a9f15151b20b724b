// Dates, message identifiers, header shapes, addresses and the signature.
#include "common/dates.h"

#include <array>

#include "common/config.h"
#include "common/text.h"

std::string_view DayName(int weekday) {
  static constexpr std::array<std::string_view, 7> kDays = {
      "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  // The index is checked before the table is read. The names lie in static storage, so the
  // returned view stays valid after the call.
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
  // The day is padded here, unlike in DateLine, to keep the digits at a fixed width: 5 June,
  // 09:03:07 and number 42 give "0509030742".
  line += TwoDigits(now.day) + TwoDigits(now.hour) + TwoDigits(now.minute) +
          TwoDigits(now.second) + TwoDigits(number) + ".";
  line += sequence;
  line += "@" + HostnameSetting() + "." + DomainnameSetting() + ">";
  return line;
}

uint32_t ClockSeed(const DosDateTime& now) {
  // 13 and 32 are larger than any month and day, so two different dates never share a day number:
  // 5 June 1994 gives (1994 * 13 + 6) * 32 + 5 = 829701.
  uint32_t days =
      static_cast<uint32_t>((now.year * 13 + now.month) * 32 + now.day);
  // The product exceeds 32 bits and wraps, which is well defined for unsigned arithmetic.
  // Consecutive seconds of a day still give consecutive seeds.
  return days * 86400u +
         static_cast<uint32_t>((now.hour * 60 + now.minute) * 60 + now.second);
}

int NextRandomNumber(uint32_t& state) {
  state = state * 134775813u + 1u;
  // Scales the state to 0-98 by taking the upper half of a 64-bit product: a state of 0x80000000
  // gives 49. The cast must come before the multiplication, or the upper half would be lost.
  return static_cast<int>((static_cast<uint64_t>(state) * 99u) >> 32);
}

bool IsHeaderLine(std::string_view text) {
  size_t colon = text.find(':');
  // A ":" in the last position is refused here, so the byte after it can be read below.
  if (colon == std::string_view::npos || colon + 1 >= text.size()) return false;
  return text[colon + 1] == ' ' &&
         text.substr(0, colon).find(' ') == std::string_view::npos;
}

std::string AddressOf(std::string_view text) {
  size_t open = text.find('<');
  // Once there is a "<", only the bracketed form counts: "<a" gives an empty address, not "a".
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
