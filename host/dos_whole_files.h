// Files that must appear whole: temporaries given their names in one
// step, and the lock that every program of the package waits for.
#ifndef MORVANE_HOST_DOS_WHOLE_FILES_H_
#define MORVANE_HOST_DOS_WHOLE_FILES_H_

#include <string>
#include <string_view>

#include "host/dos_files.h"

// ---- Files that must appear whole ------------------------------------------
// A file another program takes as soon as it sees it (a queue pair, the
// sequence file) is written under a temporary name and then given its name
// in one step.

// Creates a new file of this run's own in the directory dir (a DOS prefix
// ending in "\"), mode 0600, and puts its DOS name in name. Until it is
// placed, the file is removed when the program ends, however it ends.
[[nodiscard]] int DosCreateTemporary(TextFile& file, std::string_view dir,
                                     std::string& name);
// Gives the closed temporary file its name, which must not exist yet (error
// 5 when it does). DosReplace puts it in place of an existing file at once.
[[nodiscard]] int DosPlace(std::string_view temporary, std::string_view name);
[[nodiscard]] int DosReplace(std::string_view temporary, std::string_view name);
// Makes sure the files of dir reach the disk before the program ends,
// whichever way it ends; the directory is synced once, at the end.
void DosSyncAtExit(std::string_view dir);

// Waits for and takes an exclusive lock on the existing file or directory,
// held until DosUnlock or the end of the program; every program of the
// package that locks it waits for the others. 0 or the DOS error code. One
// lock at a time; taking it again while held only counts. A locked
// directory's names are looked up without calls while the lock is held
// (the programs add names to it only under the lock); the descriptor stays
// open for the next lock of the same name.
[[nodiscard]] int DosLock(std::string_view name);
void DosUnlock();

#endif  // MORVANE_HOST_DOS_WHOLE_FILES_H_
