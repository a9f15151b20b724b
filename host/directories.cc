// Directory listings: the names a directory holds, as the host has them;
// and directories made.

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "host/host_names.h"
#include "host/posix.h"

// Lists or makes a directory at the host path DosHostPath gives; a listing keeps readdir's order,
// unsorted, and names is left empty when the directory cannot be opened.
bool DosListDirectory(std::string_view dir, std::vector<std::string>& names) {
  names.clear();
  DIR* handle = opendir(DosHostPath(dir).c_str());
  if (handle == nullptr) return false;
  while (dirent* entry = readdir(handle)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  closedir(handle);
  return true;
}

int DosMakeDirectory(std::string_view dir) {
  const std::string path = DosHostPath(dir);
  if (mkdir(path.c_str(), 0700) == 0) {
    host_detail::NoteAdded(path);
    return kDosDone;
  }
  // Kept before lstat, which may overwrite errno, so that Failed reports mkdir's error.
  const int error = errno;
  struct stat st;
  // A directory already there counts as done; lstat does not follow links, so a symbolic link to
  // one still fails with EEXIST.
  if (error == EEXIST && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return kDosDone;
  return host_detail::Failed(path, error);
}
