// Terminal capability reader: the entry of TERM from a termcap file in the
// classic two-letter format, its "tc=" chain, capability queries, the
// decoding of capability strings, cursor addressing and output.
//
// The file is TERMCAP in DOS form ("\etc\termcap" when unset), or a path on
// this host when it begins with "/" (never under MORVANE_ROOT); its lines end
// at CR LF or at a bare LF. With TERMCAP unset and no "\etc\termcap", the
// entry of TERM comes from the system's terminal database (terminfo) under
// the same two-letter names, its strings as bytes and its cursor string
// filled in by the database's own rules. An entry's own lines are stored before
// those it inherits, so the first match wins and ":xx@:" hides an inherited
// "xx". The table holds at most 255 lines of under 255 bytes and lives from
// LoadTermcap to FreeTermcap. Every error of the reader prints its message
// alone ("\"TERM\" is not set.", "Bad termcap entry", "termcap entry too
// long", "Infinite tc= loop", "oops"), releases the table and ends the
// program with exit code 1.
#ifndef MORVANE_COMMON_TERMCAP_H_
#define MORVANE_COMMON_TERMCAP_H_

#include <cstdint>
#include <string>
#include <string_view>

// Reads the entry of TERM and its chain; an entry that is not in the file
// (or the terminal database) loads nothing. A missing file, where there is
// no terminal database either, ends the program with exit code 5.
void LoadTermcap();
void FreeTermcap();

// The capability's value: a string decoded, a number as its digits, a flag
// as its own name; empty when absent or cancelled.
std::string GetCapString(std::string_view name);
// The number, or -1 when the capability is absent.
int16_t GetCapNumber(std::string_view name);
bool GetCapFlag(std::string_view name);

// The escapes of a raw string capability turned into bytes.
std::string DecodeCapString(std::string_view raw);

// The decoded cursor string with the position filled in (column and row
// from 0): "%i", "%r", "%>xy", then "%d", "%2" or "%3" for the row and the
// column in that order. Stops with "oops" on an empty string or a value too
// wide for its code.
std::string CapGoto(std::string_view cursor, int column, int row);

// Writes the string to standard output after its delay digits (not acted
// on); a parameter text fills one code ("%d"... for digits, "%." or "%+x"
// for a byte).
void CapPut(std::string_view string, int lines_affected,
            std::string_view parameter);

#endif  // MORVANE_COMMON_TERMCAP_H_
