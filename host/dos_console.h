// The console: messages, prompts and screens on standard output, the
// user's answers, and a progress line on standard error.
#ifndef MORVANE_HOST_DOS_CONSOLE_H_
#define MORVANE_HOST_DOS_CONSOLE_H_

#include <string>
#include <string_view>

// ---- Console ---------------------------------------------------------------
// Messages, prompts and screens go to standard output; answers come from
// standard input or from the console device CON. The programs speak
// Shift-JIS. When the console is UTF-8 (DosConsoleIsUtf8), what they print
// is written as UTF-8, as it is printed: a double-byte character split
// between two prints comes out whole, and a byte that is not valid
// Shift-JIS shows as U+FFFD. What the user types on the terminal is read
// back into Shift-JIS, a character that has none becoming "?". Files,
// pipes and redirected input are never converted unless
// MORVANE_CONSOLE=utf8 forces it.

// Writes the bytes and a line end to standard output (buffered).
void DosPrintLine(std::string_view line);
// Writes the bytes alone to standard output (buffered).
void DosPrint(std::string_view bytes);
// Writes a terminal control string (a termcap capability) exactly as it is,
// never converted.
void DosPrintControl(std::string_view bytes);
void DosFlushOutput();

// True when standard output is a terminal and the locale's character set
// (LC_ALL, LC_CTYPE, LANG) is UTF-8, decided once by DosStart. The
// environment variable MORVANE_CONSOLE overrides it: "sjis" never converts,
// "utf8" always converts (standard output and answers, terminals or not),
// "auto" or anything else keeps the rule.
[[nodiscard]] bool DosConsoleIsUtf8();

// Reads the user's next answer from standard input into answer, after
// flushing standard output. An answer ends at CR, at LF or at CR LF (an LF
// right after a CR belongs to that line end even when it comes with the
// next read), keeps its first 255 bytes and skips the rest of its line.
// False at the end of the input with nothing typed (answer is then empty);
// a last line without a line end is an answer. Read through the C
// library's stdin stream.
[[nodiscard]] bool DosReadAnswer(std::string& answer);
// The same from a console opened as a text file (CON); the line ends are
// those of DosReadLine.
struct TextFile;
[[nodiscard]] bool DosReadAnswer(TextFile& console, std::string& answer);

// Standard error, for a progress line: whether it is a terminal, and the
// line shown in place of the last one (empty: the line is cleared).
// Standard output is flushed first, so its lines stay whole.
[[nodiscard]] bool DosErrorIsTerminal();
void DosShowProgress(std::string_view line);
// Writes the bytes and a line end to standard error, as they are, after
// flushing standard output: what is wrong with a command line, say.
void DosPrintErrorLine(std::string_view line);

#endif  // MORVANE_HOST_DOS_CONSOLE_H_
