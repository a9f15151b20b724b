// Full names of DOS directories and host paths, and the directory search,
// of host.h: the way between a host path and the DOS name that stands for
// it, and a directory's entries in the user's characters.

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/host.h"
#include "host/host_names.h"
#include "host/posix.h"

using host_detail::HasHighByte;
using host_detail::UserComponent;

namespace {

// The components of an absolute host path, "." and ".." taken away as the
// path reads.
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(start, slash - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    start = slash + 1;
  }
  return parts;
}

std::string CurrentDirectory() {
  std::vector<char> buffer(PATH_MAX);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return "/";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

// The components of a host path made absolute: the path it names with its
// links followed when it exists, else as it reads from the current
// directory.
std::vector<std::string> AbsoluteComponents(const std::string& path) {
  if (char* real = realpath(path.empty() ? "." : path.c_str(), nullptr)) {
    std::string resolved = real;
    free(real);
    return Components(resolved);
  }
  if (!path.empty() && path[0] == '/') return Components(path);
  return Components(CurrentDirectory() + "/" + path);
}

// The root of the DOS tree, MORVANE_ROOT or "/".
std::vector<std::string> RootComponents() {
  std::string root = DosGetEnv("MORVANE_ROOT");
  return AbsoluteComponents(root.empty() ? "/" : root);
}

// True when the path lies in the root (or is it); rest is then the part
// below the root.
bool UnderRoot(const std::vector<std::string>& path,
               const std::vector<std::string>& root, size_t& rest) {
  if (path.size() < root.size()) return false;
  for (size_t i = 0; i < root.size(); ++i)
    if (path[i] != root[i]) return false;
  rest = root.size();
  return true;
}

// The components from first on joined by the separator, in the user's
// characters: a name to be found again has them so only when every one of
// them has a form there (else all stay as the host has them); a name to be
// read has each one that can.
enum class Use { kFind, kRead };
std::string Joined(const std::vector<std::string>& parts, size_t first,
                   char separator, Use use) {
  std::string user, host;
  bool every = true;
  for (size_t i = first; i < parts.size(); ++i) {
    if (i > first) {
      user += separator;
      host += separator;
    }
    const std::string shown = UserComponent(parts[i]);
    every = every && (shown != parts[i] || !HasHighByte(parts[i]));
    user += shown;
    host += parts[i];
  }
  return every || use == Use::kRead ? user : host;
}

}  // namespace

std::string DosNameOfHostPath(std::string_view host_path) {
  const std::vector<std::string> path =
      AbsoluteComponents(std::string(host_path));
  size_t rest = 0;
  if (UnderRoot(path, RootComponents(), rest))
    return "\\" + Joined(path, rest, '\\', Use::kFind);
  // Outside the tree: the way there from the current directory.
  const std::vector<std::string> here = Components(CurrentDirectory());
  size_t common = 0;
  while (common < here.size() && common < path.size() &&
         here[common] == path[common])
    ++common;
  std::string name;
  for (size_t i = common; i < here.size(); ++i) name += "..\\";
  name += Joined(path, common, '\\', Use::kFind);
  if (name.empty()) return ".";
  if (name.back() == '\\') name.pop_back();
  return name;
}

std::string DosNameOfTyped(std::string_view typed) {
  if (typed.empty() || typed.find('\\') != std::string_view::npos)
    return std::string(typed);
  return DosNameOfHostPath(typed);
}

std::string DosFullDirectory(std::string_view dir) {
  const std::string host = DosHostPath(dir);
  const std::vector<std::string> path = AbsoluteComponents(host);
  size_t rest = 0;
  if (UnderRoot(path, RootComponents(), rest)) {
    const std::string below = Joined(path, rest, '\\', Use::kRead);
    return below.empty() ? "\\" : "\\" + below + "\\";
  }
  const std::string full = Joined(path, 0, '/', Use::kRead);
  return full.empty() ? "/" : "/" + full + "/";
}

int DosFindFirst(DosDirSearch& search, std::string_view dir) {
  DosFindClose(search);
  std::string host = dir.empty() ? "." : DosHostPath(dir);
  if (host.empty()) host = ".";
  DIR* handle = opendir(host.c_str());
  if (handle == nullptr)
    return errno == ENOENT ? kDosPathNotFound : host_detail::DosErrorOf(errno);
  search.handle = handle;
  return kDosDone;
}

bool DosFindNext(DosDirSearch& search, DosDirEntry& entry) {
  DIR* handle = static_cast<DIR*>(search.handle);
  if (handle == nullptr) return false;
  while (dirent* found = readdir(handle)) {
    const std::string name = found->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    entry.directory = fstatat(dirfd(handle), found->d_name, &st, 0) == 0 &&
                      S_ISDIR(st.st_mode);
    entry.name = UserComponent(name);
    return true;
  }
  return false;
}

void DosFindClose(DosDirSearch& search) {
  if (search.handle != nullptr) closedir(static_cast<DIR*>(search.handle));
  search.handle = nullptr;
}
