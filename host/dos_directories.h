// The names in a directory: a search through them one at a time, and
// all of them listed at once.
#ifndef MORVANE_HOST_DOS_DIRECTORIES_H_
#define MORVANE_HOST_DOS_DIRECTORIES_H_

#include <string>
#include <string_view>
#include <vector>

// ---- Directory search ------------------------------------------------------

// One entry of a directory: its name, and whether it is a directory itself
// (a link counts as what it leads to).
struct DosDirEntry {
  std::string name;
  bool directory = false;
};
// An open search; changed only through the procedures below.
struct DosDirSearch {
  void* handle = nullptr;
};
// Opens the search of the DOS directory (empty: the current one); 0 or the
// DOS error code.
[[nodiscard]] int DosFindFirst(DosDirSearch& search, std::string_view dir);
// The next entry, "." and ".." left out, in no particular order; false at
// the end.
[[nodiscard]] bool DosFindNext(DosDirSearch& search, DosDirEntry& entry);
void DosFindClose(DosDirSearch& search);

// Puts the names in the directory dir (a DOS name) into names, as the host
// has them and in no set order, "." and ".." left out; false when the
// directory cannot be read.
[[nodiscard]] bool DosListDirectory(std::string_view dir,
                                    std::vector<std::string>& names);

// Makes the directory dir (a DOS name), readable by its owner alone, unless
// a directory (not a link to one) is there already. 0 or the DOS error code.
[[nodiscard]] int DosMakeDirectory(std::string_view dir);

#endif  // MORVANE_HOST_DOS_DIRECTORIES_H_
