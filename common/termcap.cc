// Terminal capability reader.

#include "common/termcap.h"

#include <vector>

#include "common/exit_codes.h"
#include "common/numbers.h"
#include "common/sjis.h"
#include "common/stop.h"
#include "common/text.h"
#include "host/host.h"

namespace {

constexpr size_t kMaxLines = 255;
// Lines are read this far, so that a line past 255 bytes is reported as too
// long rather than cut and stored as if whole.
constexpr size_t kReadLimit = 1024;
constexpr std::string_view kNoneYet = "$TCNONE$";

// The loaded entry: its capability lines in the order read, and the
// command-character pair (the variable CC and the capability CC); while
// loading, the chain's names and the file being read, so that an error
// closes the file and releases everything.
struct TermcapTable {
  // The entry came from the system's terminal database, which answers the
  // queries itself: there is no termcap file to read.
  bool terminfo = false;
  std::vector<std::string> lines;
  std::string cc_variable;
  std::string cc_capability;
  std::string file_name, searched, previous, next;
  TextFile file;
  std::string line;
};

TermcapTable table;

[[noreturn]] void TermcapError(std::string_view message) {
  (void)DosClose(table.file);
  FreeTermcap();
  Stop(message, kExitRefused);
}

// The file's name as messages show it: TERMCAP in DOS form, or a host path
// as given when it begins with "/" (TERMCAP=~/.termcap), as the shell
// expands it; "\etc\termcap" when unset.
std::string TermcapFileName() {
  std::string name = DosGetEnv("TERMCAP");
  if (name.empty()) return "\\etc\\termcap";
  if (name[0] == '/') return name;
  for (char& c : name)
    if (c == '/') c = '\\';
  return name;
}

// Opens the file named (a host path when it begins with "/"); a file that
// cannot be opened stops the program as OpenReadOrStop does, with the name.
void OpenTermcapOrStop(TextFile& file, const std::string& name) {
  if (name[0] != '/') {
    OpenReadOrStop(file, name);
    return;
  }
  if (DosOpenReadHost(file, name) != 0)
    StopOnFile(name, " の入力が出来ません."_sj);
}

// A name line names the entry when one of its "|"-separated names before
// the first ":" is the name itself.
bool NamesEntry(std::string_view line, std::string_view name) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) TermcapError("Bad termcap entry");
  std::string_view names = line.substr(0, colon);
  for (;;) {
    const size_t bar = names.find('|');
    if (names.substr(0, bar) == name) return true;
    if (bar == std::string_view::npos) return false;
    names.remove_prefix(bar + 1);
  }
}

// Processes one capability line of the entry; true when it was the entry's
// last line, whose "tc=" (or nothing) then goes to next.
bool TakeCapabilityLine(std::string& line, std::string& next) {
  if (line.empty() || line[0] == '#') TermcapError("Bad termcap entry");
  const size_t colon = line.find(':');
  if (colon != std::string::npos) line.erase(0, colon);
  if (table.lines.size() >= kMaxLines || line.size() >= kShortText)
    TermcapError("termcap entry too long");
  const bool last = line.back() != '\\';
  if (!last) line.pop_back();
  if (line.empty() || line.back() != ':') TermcapError("Bad termcap entry");
  if (last) {
    next.clear();
    const size_t tc = line.rfind("tc=");
    if (tc != std::string::npos) {
      const size_t equals = line.rfind('=');
      next = line.substr(equals + 1, line.size() - 1 - (equals + 1));
      const size_t before = tc == 0 ? std::string::npos : line.rfind(':', tc);
      line.resize(before == std::string::npos ? 0 : before + 1);
    }
  }
  if (line.size() > 3) table.lines.push_back(line);
  return last;
}

// One pass: finds the entry named searched and stores its lines.
void ReadEntry() {
  TextFile& file = table.file;
  std::string& line = table.line;
  OpenTermcapOrStop(file, table.file_name);
  DosEndLinesAtLf(file);  // a line ends at a bare LF too, as on this host
  bool found = false;
  while (!found && DosReadLine(file, line, kReadLimit)) {
    if (line.empty() || line[0] == '#') continue;
    found = NamesEntry(line, table.searched);
  }
  if (found) {
    while (DosReadLine(file, line, kReadLimit))
      if (TakeCapabilityLine(line, table.next)) break;
  }
  CloseOrStop(file);
}

// Replaces every occurrence of from in text by to, left to right, once.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// Fills the first "%d", else "%2", else "%3" with the value; false when the
// value does not fit its code.
bool FillNumber(std::string& text, int value) {
  const unsigned number = static_cast<uint16_t>(value);
  size_t at = text.find("%d");
  if (at != std::string::npos) {
    text.replace(at, 2, std::to_string(number));
    return true;
  }
  at = text.find("%2");
  if (at != std::string::npos) {
    if (number > 99) return false;
    text.replace(at, 2, ZeroPad(number, 2));
    return true;
  }
  at = text.find("%3");
  if (at != std::string::npos) {
    if (number > 999) return false;
    text.replace(at, 2, ZeroPad(number, 3));
  }
  return true;
}

}  // namespace

void LoadTermcap() {
  FreeTermcap();
  table.file_name = TermcapFileName();
  table.searched = DosGetEnv("TERM");
  if (table.searched.empty()) Stop("\"TERM\" is not set.", kExitRefused);
  // No TERMCAP and no termcap file, as on a machine of today: the entry
  // comes from the system's terminal database; a type it does not know
  // loads nothing, as an entry that is not in the file. Without a database
  // either, the file's absence is the error.
  if (DosGetEnv("TERMCAP").empty() && !DosIsFile(table.file_name) &&
      DosLoadTerminalEntry(table.searched) >= 0) {
    table.terminfo = true;
    table.cc_variable = DosGetEnv("CC");
    return;
  }
  table.next = kNoneYet;
  int pass = 0;
  while (!table.next.empty()) {
    ++pass;
    ReadEntry();
    if (!table.next.empty() && table.next == table.previous)
      TermcapError("Infinite tc= loop");
    if (table.next == kNoneYet) table.next.clear();
    table.searched = table.previous = table.next;
    if (pass > 5) TermcapError("Infinite tc= loop");
  }
  table.cc_variable = DosGetEnv("CC");
  table.cc_capability = GetCapString("CC");
}

void FreeTermcap() { table = TermcapTable(); }

std::string GetCapString(std::string_view name) {
  if (table.terminfo) return DosTerminalCapability(name);
  for (const std::string& line : table.lines) {
    for (size_t colon = line.find(':');
         colon != std::string::npos && colon + 1 < line.size();
         colon = line.find(':', colon + 1)) {
      if (line.compare(colon + 1, 2, name) != 0 || name.size() != 2) continue;
      const size_t kind_at = colon + 3;
      const char kind = kind_at < line.size() ? line[kind_at] : '\0';
      if (kind == ':') return std::string(name);
      if (kind != '=' && kind != '#') return "";
      size_t end = line.find(':', kind_at + 1);
      if (end == std::string::npos) end = line.size();
      std::string value = line.substr(kind_at + 1, end - kind_at - 1);
      return kind == '=' ? DecodeCapString(value) : value;
    }
  }
  return "";
}

int16_t GetCapNumber(std::string_view name) {
  const std::string value = GetCapString(name);
  return value.empty() ? -1 : TextToInt(value);
}

bool GetCapFlag(std::string_view name) { return GetCapString(name) == name; }

std::string DecodeCapString(std::string_view raw) {
  std::string text(raw);
  ReplaceAll(text, "\\E", "\x1b");
  ReplaceAll(text, "\\n", "\x0a\x0b");
  ReplaceAll(text, "\\r", "\r");
  ReplaceAll(text, "\\t", "\t");
  ReplaceAll(text, "\\b", "\b");
  ReplaceAll(text, "\\f", "\f");
  for (size_t at = 0; (at = text.find("%%", at)) != std::string::npos;)
    text.erase(at, 1);
  if (!table.cc_capability.empty())
    ReplaceAll(text, table.cc_capability, table.cc_variable);

  // Carets: "^^" is a literal "^"; any other "^" makes a control code of
  // the letter after it.
  std::string carets;
  carets.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '^') {
      carets += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '^') {
      carets += '^';
      ++i;
    } else if (i + 1 < text.size()) {
      const char c = text[++i];
      if (c >= 'A' && c <= '_')
        carets += static_cast<char>(c - 64);
      else if (c >= 'a' && c <= 'z')
        carets += static_cast<char>(c - 96);
      else
        carets += c;
    }
  }

  ReplaceAll(carets, "\\200", std::string_view("\0", 1));
  std::string bytes;
  bytes.reserve(carets.size());
  for (size_t i = 0; i < carets.size(); ++i) {
    if (carets[i] == '\\' && i + 3 < carets.size() && IsOctal(carets[i + 1]) &&
        IsOctal(carets[i + 2]) && IsOctal(carets[i + 3])) {
      const int value = (carets[i + 1] - '0') * 64 + (carets[i + 2] - '0') * 8 +
                        (carets[i + 3] - '0');
      bytes += value == 0 ? '0' : static_cast<char>(value & 0xFF);
      i += 3;
    } else {
      bytes += carets[i];
    }
  }
  return bytes;
}

std::string CapGoto(std::string_view cursor, int column, int row) {
  if (cursor.empty()) TermcapError("oops");
  if (table.terminfo) return DosTerminalGoto(cursor, column, row);
  std::string text(cursor);
  if (size_t at = text.find("%i"); at != std::string::npos) {
    text.erase(at, 2);
    ++column;
    ++row;
  }
  if (size_t at = text.find("%r"); at != std::string::npos) {
    text.erase(at, 2);
    std::swap(column, row);
  }
  if (size_t at = text.find("%>"); at != std::string::npos) {
    if (at + 3 < text.size()) {
      const unsigned char x = text[at + 2];
      const unsigned char y = text[at + 3];
      if (column > x) column += y;
      if (row > x) row += y;
      text.erase(at, 4);
    } else {
      text.erase(at, 2);
    }
  }
  if (!FillNumber(text, row) || !FillNumber(text, column)) TermcapError("oops");
  return text;
}

void CapPut(std::string_view string, int /*lines_affected*/,
            std::string_view parameter) {
  size_t digits = 0;
  while (digits < string.size() && string[digits] >= '0' &&
         string[digits] <= '9')
    ++digits;
  if (digits > 0 && digits < string.size() && string[digits] == '*') ++digits;
  std::string text(string.substr(digits));
  const bool numeric =
      parameter.find_first_not_of("0123456789") == std::string_view::npos;
  if (numeric) {
    if (!FillNumber(text, parameter.empty() ? 0 : TextToInt(parameter)))
      TermcapError("oops");
  } else if (size_t at = text.find("%."); at != std::string::npos) {
    text.replace(at, 2, 1, parameter[0]);
  } else if (size_t at = text.find("%+"); at != std::string::npos) {
    if (at + 2 < text.size())
      text.replace(at, 3, 1, static_cast<char>(parameter[0] + text[at + 2]));
  }
  DosPrintControl(text);
}
