// The script generator's file operations: the request list, the download
// log, the message file and the mailboxes are opened when they are there,
// appended to, renamed and backed up.
//
// As in common/text.h, the operations whose names end in OrStop end the
// program with one line (program name, ": ", the file name, a Japanese
// suffix) and exit code 5 when they fail.
#ifndef MORVANE_SCRIPTGEN_FILES_H_
#define MORVANE_SCRIPTGEN_FILES_H_

#include <string>
#include <string_view>

#include "host/host.h"

// Opens the file for reading; false when it cannot be opened.
[[nodiscard]] bool TryOpenRead(TextFile& file, std::string_view name);
// Renames the closed file name to new_name.
void RenameOrStop(std::string_view name, std::string_view new_name);
// Opens the file for appending, creating it when it is not there.
void AppendOrCreate(TextFile& file, std::string_view name);
// Directory part (up to 67 bytes, with its "\"), the whole base name (the
// name without its last extension) and ".BAK".
std::string BackupName(std::string_view path);
// Copies the text file line by line to its BackupName.
void BackupCopy(std::string_view path);

#endif  // MORVANE_SCRIPTGEN_FILES_H_
