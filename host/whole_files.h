// The temporaries of this run, shared by the host's file units: a file
// written under a temporary name is tracked until it is placed, erased or
// discarded, and removed at the end of the program if it never was, on a
// signal that ends it too (host/end_signals.h); so is any file noted for
// the end. Not for the programs: they use DosCreateTemporary, DosPlace,
// DosReplace and DosRemoveAtEnd.
#ifndef MORVANE_HOST_WHOLE_FILES_H_
#define MORVANE_HOST_WHOLE_FILES_H_

#include <string>
#include <string_view>

namespace host_detail {

// Makes a new temporary of this run's own in dir (a DOS prefix), O_EXCL and
// mode 0600, tracked until placed; its descriptor, or -1 with errno set.
// Its DOS name goes to name and its host path to path.
int MakeTemporary(const std::string& dir, std::string& name, std::string& path);

// The host path of a temporary of this run, known without a lookup; empty
// when the name is not one.
std::string TemporaryPath(std::string_view name);

// The temporary at the host path is no longer ours to remove.
void Untrack(const std::string& path);

// A file at the host path, made by this run, is removed however the program
// ends (DosRemoveAtEnd), or no longer.
void RemoveAtEnd(const std::string& path);
void KeepAtEnd(const std::string& path);

// What every end of the program does with files, after the program's own
// exit work: temporaries that never got their names and the files noted
// for the end are removed, and the directories asked for reach the disk.
void EndFileWork();

}  // namespace host_detail

#endif  // MORVANE_HOST_WHOLE_FILES_H_
