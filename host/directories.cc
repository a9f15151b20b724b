// Directory listings: the names a directory holds, as the host has them.

#include <dirent.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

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
