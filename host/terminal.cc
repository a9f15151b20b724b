// The terminal entries of host.h, from the system's terminal database
// through ncurses' termcap interface (libtinfo).

#include <termcap.h>

#include <string>

#include "host/host.h"

namespace {

bool loaded = false;

// The bytes without terminfo's padding, "$<" up to ">".
std::string WithoutPadding(const char* bytes) {
  std::string text(bytes);
  for (size_t at = 0; (at = text.find("$<", at)) != std::string::npos;) {
    const size_t end = text.find('>', at + 2);
    if (end == std::string::npos) break;
    text.erase(at, end + 1 - at);
  }
  return text;
}

}  // namespace

int DosLoadTerminalEntry(std::string_view type) {
  const std::string name(type);
  static char buffer[4096];  // unused by ncurses, which keeps its own
  const int found = tgetent(buffer, name.c_str());
  loaded = found == 1;
  return found < 0 ? -1 : found;
}

std::string DosTerminalCapability(std::string_view name) {
  if (!loaded || name.size() != 2) return "";
  char id[3] = {name[0], name[1], '\0'};
  char area[4096];
  char* at = area;
  const char* value = tgetstr(id, &at);
  if (value != nullptr && value != reinterpret_cast<char*>(-1))
    return WithoutPadding(value);
  const int number = tgetnum(id);
  if (number >= 0) return std::to_string(number);
  return tgetflag(id) > 0 ? std::string(name) : "";
}

std::string DosTerminalGoto(std::string_view cursor, int column, int row) {
  const std::string text(cursor);
  const char* filled = tgoto(text.c_str(), column, row);
  // The cursor string came without its padding already; what tgoto filled
  // in may be any byte ("$", "<" for %c), so it is taken as it stands.
  return filled == nullptr ? "" : std::string(filled);
}
