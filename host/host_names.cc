// Host paths of DOS names: separators, drive and root mapped, devices known
// by name, and the case-insensitive lookup of every component.

#include "host/host_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/console.h"
#include "host/cp932.h"
#include "host/host.h"

using host_detail::DeviceOf;
using host_detail::Exists;
using host_detail::HasHighByte;
using host_detail::SplitPath;

namespace {

char LowerByte(char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

std::string Lower(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = LowerByte(c);
  return result;
}

// ---- Names in the user's characters --------------------------------------
// The programs hold names in Shift-JIS. A DOS name that is valid UTF-8 (every
// ASCII name is) is taken as it stands, in the host's characters, as the
// environment gives them; any other is the programs' Shift-JIS: a "\" that is
// the second byte of a double-byte character separates nothing, and where the
// host's names are UTF-8 each component that is valid Shift-JIS is written in
// UTF-8. A component that is not there in UTF-8 is looked for as its
// Shift-JIS bytes as well, so a name that is not valid UTF-8 on the disk stays
// reachable; and such a name is given to the programs as its bytes.

bool IsUtf8(std::string_view text) {
  for (size_t pos = 0; pos < text.size();)
    if (cp932::DecodeUtf8(text, pos) == cp932::kBadUtf8) return false;
  return true;
}

// The component of a Shift-JIS name as the host writes it: in UTF-8 where
// the host's names are, when it is valid Shift-JIS (every byte or pair has a
// character, none is U+FFFD).
std::string HostComponent(std::string_view component) {
  if (!host_detail::NamesAreUtf8() || !HasHighByte(component))
    return std::string(component);
  std::string utf8 = SjisToUtf8(component);
  if (utf8.find("\xEF\xBF\xBD") != std::string::npos)
    return std::string(component);
  return utf8;
}

// The Shift-JIS bytes of a component written in UTF-8 from a Shift-JIS name,
// to look for when the UTF-8 form is not there; empty when there are none.
std::string SjisComponent(std::string_view component) {
  std::string sjis = host_detail::UserComponent(component);
  return sjis == component ? "" : sjis;
}

// The first byte at or after from that is one of the separators, or npos.
// In a name that is not UTF-8 (the programs' Shift-JIS) the second byte of
// a double-byte character, which may be "\", separates nothing. from is
// where a character begins.
size_t NextSeparator(std::string_view name, size_t from, bool sjis,
                     std::string_view separators) {
  for (size_t i = from; i < name.size(); ++i) {
    if (sjis && cp932::IsLeadByte(static_cast<unsigned char>(name[i])) &&
        i + 1 < name.size())
      ++i;  // the trail byte
    else if (separators.find(name[i]) != std::string_view::npos)
      return i;
  }
  return std::string_view::npos;
}

// The DOS name with "\" turned into "/", and a Shift-JIS name's components
// written as the host writes them.
std::string HostSeparators(std::string_view name) {
  std::string path(name);
  if (!host_detail::HasHighByte(name)) {  // ASCII: UTF-8, nothing to write
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
  }
  const bool sjis = !IsUtf8(name);
  for (size_t i = NextSeparator(path, 0, sjis, "\\"); i != std::string::npos;
       i = NextSeparator(path, i + 1, sjis, "\\"))
    path[i] = '/';
  if (!sjis || !host_detail::NamesAreUtf8()) return path;
  std::string converted;
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    converted += HostComponent(path.substr(start, slash - start));
    if (slash == std::string::npos) break;
    converted += '/';
    start = slash + 1;
  }
  return converted;
}

// The last component of a DOS name: what follows its last "\", "/" or ":"
// that separates, by HostSeparators' rule.
std::string_view LastComponent(std::string_view name) {
  if (!host_detail::HasHighByte(name))  // ASCII: every separator separates
    return name.substr(name.find_last_of("\\/:") + 1);
  const bool sjis = !IsUtf8(name);
  size_t start = 0;
  for (size_t i = NextSeparator(name, 0, sjis, "\\/:");
       i != std::string_view::npos;
       i = NextSeparator(name, i + 1, sjis, "\\/:"))
    start = i + 1;
  return name.substr(start);
}

// A name missing by its exact form is found by its lower-case form, looked
// up directly, or among the directory's names that hold a capital letter,
// kept by their lower-case form. A listing is kept while the directory's
// modification time is unchanged, and our own creations, deletions and
// renames keep it up to date, so a spool directory of many thousand files is
// listed once, not at every new file; and since it keeps only names with
// capitals, a queue of the programs' own lower-case names costs no memory.
//
// The listing of the directory held under the lock also keeps a filter of
// every name in it, by its lower-case form: a name the filter never took is
// surely not there, in any case, and is known absent without a call. The
// filter may take a removed name for one still there (then a call asks),
// never the other way round; it has a fixed size, so memory stays flat
// however many files the queue holds.
constexpr size_t kFilterWords = (size_t{1} << 20) / 64;  // 2^20 bits: 128 KB

struct DirListing {
  timespec mtime{};
  dev_t dev = 0;
  ino_t ino = 0;
  std::unordered_map<std::string, std::string> by_lower;
  bool changed_by_us = false;   // since the stamp, under the lock
  std::vector<uint64_t> names;  // the filter; empty when none is kept
};

// The filter's three bits of a name, from the FNV-1a hash of its lower-case
// form.
template <typename Each>
void FilterBits(std::string_view name, Each each) {
  uint64_t hash = 14695981039346656037u;
  for (char c : name) {
    hash ^= static_cast<unsigned char>(LowerByte(c));
    hash *= 1099511628211u;
  }
  constexpr uint64_t kBits = kFilterWords * 64;
  for (int i = 0; i < 3; ++i) each((hash >> (21 * i)) % kBits);
}

void FilterAdd(std::vector<uint64_t>& filter, std::string_view name) {
  if (filter.empty()) return;
  FilterBits(
      name, [&](uint64_t bit) { filter[bit / 64] |= uint64_t{1} << bit % 64; });
}

bool FilterHas(const std::vector<uint64_t>& filter, std::string_view name) {
  bool all = true;
  FilterBits(name, [&](uint64_t bit) {
    all = all && (filter[bit / 64] >> bit % 64 & 1) != 0;
  });
  return all;
}

std::map<std::string, DirListing> listings;

// The directory held under the lock (whole_files.cc's DosLock): every program
// of the package changes it only under that lock, so while it is held its
// listing, checked once when the lock was taken, stays current with our own
// changes recorded in it, and a name in it is found without a call.
struct TrustedDir {
  bool active = false;
  std::string plain;     // the directory as named, separators mapped
  std::string resolved;  // where it was found
};
TrustedDir trusted;

bool SameStamp(const DirListing& listing, const struct stat& st) {
  return listing.dev == st.st_dev && listing.ino == st.st_ino &&
         listing.mtime.tv_sec == st.st_mtim.tv_sec &&
         listing.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

void Stamp(DirListing& listing, const struct stat& st) {
  listing.dev = st.st_dev;
  listing.ino = st.st_ino;
  listing.mtime = st.st_mtim;
}

DirListing* ListingWith(const std::string& dir, const struct stat& st,
                        bool filter = false);

DirListing* ListingOf(const std::string& dir) {
  if (trusted.active && dir == trusted.resolved) {
    auto it = listings.find(dir);
    if (it != listings.end()) return &it->second;
  }
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  return ListingWith(dir, st);
}

// The listing of the directory whose status is st, made again when stale
// or when a filter is asked for and it has none.
DirListing* ListingWith(const std::string& dir, const struct stat& st,
                        bool filter) {
  DirListing& listing = listings[dir];
  const bool filtered = !listing.names.empty();
  if (SameStamp(listing, st) && (filtered || !filter)) return &listing;
  listing.by_lower.clear();
  listing.changed_by_us = false;
  listing.names.clear();
  if (filter || filtered) listing.names.assign(kFilterWords, 0);
  Stamp(listing, st);
  DIR* handle = opendir(dir.c_str());
  if (handle == nullptr) {
    listing.names.clear();  // nothing is known absent
    return &listing;
  }
  while (dirent* entry = readdir(handle)) {
    std::string name = entry->d_name;
    FilterAdd(listing.names, name);
    std::string lower = Lower(name);
    if (lower == name) continue;  // found by its lower-case form
    auto [it, added] = listing.by_lower.emplace(lower, name);
    if (!added && name < it->second) it->second = name;  // stable choice
  }
  closedir(handle);
  return &listing;
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir == ".") return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// The DOS name with separators, drive and root mapped; no lookup yet.
std::string PlainHostPath(std::string_view name) {
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') ||
       (name[0] >= 'a' && name[0] <= 'z')))
    name.remove_prefix(2);
  std::string path = HostSeparators(name);
  if (!path.empty() && path[0] == '/') {
    std::string root = DosGetEnv("MORVANE_ROOT");
    if (root.empty()) root = "/";
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    size_t rest = path.find_first_not_of('/');
    path = rest == std::string::npos ? root : JoinPath(root, path.substr(rest));
  }
  return path;
}

// A name in the trusted directory: the listing says whether another case of
// it is there; only then is the exact name looked for (it wins).
std::string ResolveTrusted(const std::string& base) {
  std::string exact = JoinPath(trusted.resolved, base);
  const std::string lower = Lower(base);
  if (lower != base && !Exists(exact) &&
      Exists(JoinPath(trusted.resolved, lower)))
    return JoinPath(trusted.resolved, lower);  // lower-case names are unlisted
  if (DirListing* listing = ListingOf(trusted.resolved)) {
    auto it = listing->by_lower.find(Lower(base));
    if (it != listing->by_lower.end() && it->second != base && !Exists(exact))
      return JoinPath(trusted.resolved, it->second);
  }
  return exact;
}

// The path in dir of a name that is there in another case; empty when none.
std::string FindOtherCase(const std::string& dir, const std::string& base) {
  std::string lower = Lower(base);
  if (lower != base && Exists(JoinPath(dir, lower)))
    return JoinPath(dir, lower);
  if (DirListing* listing = ListingOf(dir)) {
    auto it = listing->by_lower.find(lower);
    if (it != listing->by_lower.end()) return JoinPath(dir, it->second);
  }
  return "";
}

// Resolves every component that is missing by its exact name to an existing
// one of the same name in another case (or, for a Shift-JIS name, in
// Shift-JIS bytes).
std::string ResolveCase(const std::string& path) {
  if (trusted.active && !path.empty()) {
    std::string dir, base;
    SplitPath(path, dir, base);
    if (dir == trusted.plain && !base.empty() && base != "." && base != "..")
      return ResolveTrusted(base);
  }
  if (path.empty() || Exists(path)) return path;
  std::string dir, base;
  SplitPath(path, dir, base);
  if (base.empty()) return path;
  std::string resolved_dir = dir == "." || dir == "/" ? dir : ResolveCase(dir);
  if (base == "." || base == "..") return JoinPath(resolved_dir, base);
  std::string found = FindOtherCase(resolved_dir, base);
  if (!found.empty()) return found;
  const std::string sjis = SjisComponent(base);
  if (!sjis.empty()) {
    if (Exists(JoinPath(resolved_dir, sjis)))
      return JoinPath(resolved_dir, sjis);
    found = FindOtherCase(resolved_dir, sjis);
    if (!found.empty()) return found;
  }
  return JoinPath(resolved_dir, base);
}

}  // namespace

namespace host_detail {

bool HasHighByte(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

std::string UserComponent(std::string_view component) {
  if (!NamesAreUtf8() || !HasHighByte(component) || !IsUtf8(component))
    return std::string(component);
  std::string sjis = Utf8ToSjis(component);
  if (SjisToUtf8(sjis) != component) return std::string(component);
  return sjis;
}

// After a change we made in dir: record it in a listing that was current.
void NoteChange(const std::string& dir, const std::string& removed,
                const std::string& added) {
  auto it = listings.find(dir);
  if (it == listings.end()) return;
  if (!removed.empty()) {
    auto found = it->second.by_lower.find(Lower(removed));
    if (found != it->second.by_lower.end() && found->second == removed)
      it->second.by_lower.erase(found);
  }
  if (!added.empty()) FilterAdd(it->second.names, added);
  if (!added.empty() && Lower(added) != added)
    it->second.by_lower[Lower(added)] = added;
  if (trusted.active && dir == trusted.resolved) {
    it->second.changed_by_us = true;  // stamped again when the lock goes
    return;
  }
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) Stamp(it->second, st);
}

void NoteAdded(const std::string& path) {
  std::string dir, base;
  SplitPath(path, dir, base);
  NoteChange(dir, "", base);
}

void NoteRemoved(const std::string& path) {
  std::string dir, base;
  SplitPath(path, dir, base);
  NoteChange(dir, base, "");
}

std::string StripSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

void TrustDirectory(std::string_view name) {
  trusted.active = false;
  std::string plain = StripSlashes(PlainHostPath(name));
  // Found by its exact name, the directory needs no lookup beyond the one
  // call that checks its listing.
  struct stat st;
  std::string resolved = plain;
  DirListing* listing = nullptr;
  if (stat(plain.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    listing = ListingWith(plain, st, true);
  } else {
    resolved = StripSlashes(ResolveCase(plain));
    if (stat(resolved.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      listing = ListingWith(resolved, st, true);
  }
  // Checked now, against what other runs did since we last held it.
  if (listing == nullptr) return;
  trusted = {true, plain, resolved};
}

void EndTrust() {
  if (!trusted.active) return;
  trusted.active = false;
  auto it = listings.find(trusted.resolved);
  if (it == listings.end() || !it->second.changed_by_us) return;
  struct stat st;
  if (stat(trusted.resolved.c_str(), &st) == 0) Stamp(it->second, st);
  it->second.changed_by_us = false;
}

bool KnownAbsent(const std::string& path) {
  if (!trusted.active) return false;
  std::string dir, base;
  SplitPath(path, dir, base);
  if (dir != trusted.plain || base.empty() || base == "." || base == "..")
    return false;
  auto it = listings.find(trusted.resolved);
  return it != listings.end() && !it->second.names.empty() &&
         !FilterHas(it->second.names, base);
}

std::string PlainPath(std::string_view name) { return PlainHostPath(name); }

// Splits a host path into its directory ("." when none) and last component.
void SplitPath(const std::string& path, std::string& dir, std::string& base) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    dir = ".";
    base = path;
  } else {
    dir = slash == 0 ? "/" : path.substr(0, slash);
    base = path.substr(slash + 1);
  }
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The host name of a DOS device, or empty.
std::string DeviceOf(std::string_view name) {
  std::string_view base = LastComponent(name);
  base = base.substr(0, base.find('.'));
  std::string lower = Lower(base);
  if (lower == "con") return "/dev/tty";
  if (lower == "nul") return "/dev/null";
  return "";
}

}  // namespace host_detail

std::string DosHostPath(std::string_view name) {
  std::string device = host_detail::DeviceOf(name);
  if (!device.empty()) return device;
  return ResolveCase(PlainHostPath(name));
}
