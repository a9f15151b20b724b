// The file question of the MIME composer's dialog: the user names a file in
// the browsing directory, or lists it with a DOS pattern ("*.GIF", "sub\",
// "..") and asks again.
//
// Names are DOS names in Shift-JIS ("\" separators, never the second byte
// of a double-byte character; a "/" typed is taken as "\"); the browsing
// directory starts as the current directory, in full ("\" and its path
// under MORVANE_ROOT, or the way to it when it lies outside), and always
// ends in "\". The listing shows it as the host has it (its host path
// outside the root), ".." climbing from there, and every name with its
// control bytes masked. Patterns match the names without regard to case,
// "*" any run of characters and "?" one character (or none at the end of a
// name part), base name and extension each. Answers come from the console,
// one line each; the end of its input ends the question.
#ifndef MORVANE_COMMON_MIME_FILES_H_
#define MORVANE_COMMON_MIME_FILES_H_

#include <string>
#include <string_view>

#include "host/host.h"

// Flushes the screen and reads one answer line from the console; false at
// the end of its input (the user typed the end-of-file key).
[[nodiscard]] bool ReadAnswer(TextFile& console, std::string& answer);

// Asks for a file until one that exists is named; its name (browsing
// directory and answer) goes to file. False when the console's input ends.
[[nodiscard]] bool ChooseFile(TextFile& console, std::string_view prompt,
                              std::string& file);

// Lists the browsing directory for the answer (a pattern, a directory
// ending in "\", or ".."), which moves the browsing directory as the answer
// says; returns the rows written.
int ListFiles(std::string& directory, std::string_view answer);

// The name and extension of a DOS name, without its directory or drive.
std::string_view DosFileNamePart(std::string_view name);

// The DOS pattern matches the name (both base name and extension).
bool DosPatternMatches(std::string_view pattern, std::string_view name);

#endif  // MORVANE_COMMON_MIME_FILES_H_
