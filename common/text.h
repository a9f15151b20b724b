// Text and file helpers: the small routines every program rests on.
//
// Texts are byte strings compared exactly (Shift-JIS inside the package);
// positions count from 1 and 0 means "not found". The file operations whose
// names end in OrStop end the program with one line (program name, ": ", the
// file name as the caller gave it, a Japanese suffix) and exit code 5 when
// they fail.
#ifndef MORVANE_COMMON_TEXT_H_
#define MORVANE_COMMON_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "host/host.h"

// The decimal digits of value, "0"-padded to exactly width characters; a
// longer number keeps its last width digits.
std::string ZeroPad(uint32_t value, int width);
// ZeroPad (value, 2), for the numbers of a date and a time.
std::string TwoDigits(int value);
std::string NumberText(uint32_t value);

// Position of the first occurrence of pattern in text, from 1; 0 when there
// is none or either is empty.
size_t FindText(std::string_view text, std::string_view pattern);
bool ContainsText(std::string_view text, std::string_view pattern);
std::string DeleteFirst(std::string_view text, std::string_view pattern);
std::string ReplaceFirst(std::string_view text, std::string_view pattern,
                         std::string_view replacement);
inline bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.starts_with(prefix);
}
// The position of the first CR or LF in text; npos when it has none.
size_t FindLineBreak(std::string_view text);

// A blank: the space or TAB.
bool IsBlank(char c);
// The next run of non-blank bytes from at, after skipping blanks; at is left
// after it. Empty when only blanks are left.
std::string_view NextField(std::string_view line, size_t& at);

// Shift-JIS byte classes: lead 0x81-0x9F, 0xE0-0xFC; trail 0x40-0x7E,
// 0x80-0xFC.
bool IsKanjiLead(unsigned char byte);
bool IsKanjiTrail(unsigned char byte);
// The first byte of text is a lead (trail) byte; false for an empty text.
bool IsKanjiLead(std::string_view text);
bool IsKanjiTrail(std::string_view text);

// ASCII case mapping byte by byte; the second byte of a double-byte
// character is mapped too.
std::string LowerAscii(std::string_view text);
std::string UpperAscii(std::string_view text);

// The running program's file name, lower case, without directory and
// extension ("C:\NET\BIN\TOOL.EXE" gives "tool").
std::string ProgramName();
// ProgramName cut to its first 8 bytes, as the usage, version and option
// lines show it.
std::string ShortProgramName();
// From now on ShortProgramName is the whole name: for a program of the
// package's own, not of the DOS set, whose every line names it whole.
void UseWholeProgramName();
// The name that ProgramName derives from a program path.
std::string ProgramNameOf(std::string_view path);

// The environment variable's value as a directory prefix ending in "\"
// ("/" turned into "\"); empty when the variable is unset or empty.
std::string EnvDirectory(const char* variable);

// ProgramName, ": " and the text: the line every message of a program is.
std::string ProgramLine(std::string_view text);
// Prints ProgramLine(text).
void Say(std::string_view text);
// The usage line: "usage: ", ShortProgramName and the synopsis.
std::string UsageLine(std::string_view synopsis);
// The version line: ShortProgramName, " Ver:", the version, a blank and the
// notice of authorship that all the programs share.
std::string VersionLine(std::string_view version);
// ShortProgramName and the text (which begins with ": ").
std::string ShortLine(std::string_view text);
// Says the file name with the suffix, then on standard error the host path
// tried and the system's reason (DosLastFailure), and ends the program
// with exit code 5.
[[noreturn]] void StopOnFile(std::string_view name, std::string_view suffix);
// The name of the program's work file: TMP, ProgramName and ".000".
std::string WorkFileName();

void OpenReadOrStop(TextFile& file, std::string_view name);
// OpenReadOrStop for a file the user named on the command line: a host path
// unless it holds "\" (DosOpenReadTyped); messages show it as typed.
void OpenTypedOrStop(TextFile& file, std::string_view typed);
// OpenReadOrStop for a work file that must be this user's own regular file.
void OpenPrivateOrStop(TextFile& file, std::string_view name);
void CreateOrStop(TextFile& file, std::string_view name);
// CreateOrStop for a work file in TMP: readable by the owner alone, and
// removed however the program ends (its normal end, a stop, a run-time
// error, a signal that ends it).
void CreateWorkOrStop(TextFile& file, std::string_view name);
// Leaves the work file in place when the program ends: a file the run hands
// back to the user (the compose file of a run that stops before its edit
// could be sent).
void KeepWorkFile(std::string_view name);
void CloseOrStop(TextFile& file);
// Reads the file again from its start through its descriptor; what was
// written is flushed first, and a failure to do so stops as CloseOrStop.
void RewindOrStop(TextFile& file);
void EraseOrStop(std::string_view name);
// 0 on success, else the DOS error code; never prints, never stops.
int EraseQuiet(std::string_view name);
// The file is there for this user to read and is not marked read-only (no
// write permission bit at all): DosFileFound.
bool FileExists(std::string_view name);
// Copies the text file line by line (lines cut at limit bytes); a failed
// close ends the program with the run-time write error.
void CopyText(std::string_view source, std::string_view target,
              size_t limit = kShortText);
// The Japanese text of a DOS error code; empty outside the table.
std::string DosErrorText(int code);

#endif  // MORVANE_COMMON_TEXT_H_
