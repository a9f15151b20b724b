// The system's terminal database (terminfo, read through the termcap
// interface of ncurses' libtinfo), for a program that has no termcap file
// to take a terminal's entry from.
#ifndef MORVANE_HOST_DOS_TERMINAL_H_
#define MORVANE_HOST_DOS_TERMINAL_H_

#include <string>
#include <string_view>

// ---- Terminal entries ------------------------------------------------------

// Loads the entry of the terminal type from the database, in place of the
// one loaded before: 1 when it is there, 0 when the database has no entry
// of the type (nothing is loaded then), -1 when there is no database.
[[nodiscard]] int DosLoadTerminalEntry(std::string_view type);
// The capability of the loaded entry by its two-letter termcap name, as a
// termcap entry gives it decoded: a string's bytes (its padding, "$<...>",
// left out, as no pad characters are sent), a number's digits (the lines and
// columns of the terminal where the host knows them), a flag's own name;
// empty when the entry has none or no entry is loaded.
std::string DosTerminalCapability(std::string_view name);
// The loaded entry's cursor string (its "cm", as DosTerminalCapability gives
// it) with the column and row, counted from 0, filled in.
std::string DosTerminalGoto(std::string_view cursor, int column, int row);

#endif  // MORVANE_HOST_DOS_TERMINAL_H_
