// The file question of the MIME composer.

#include "common/mime_files.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <string>

#include "common/printable.h"
#include "common/screen.h"
#include "common/sjis.h"
#include "common/text.h"
#include "host/host.h"

namespace {

constexpr size_t kEntryWidth = 16;
constexpr int kEntriesPerRow = 5;

// The position of the last byte of text that is one of the separators and
// not the second byte of a double-byte character; npos when there is none.
size_t LastSeparator(std::string_view text, std::string_view separators) {
  size_t last = std::string_view::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsKanjiLead(static_cast<unsigned char>(text[i])) &&
        i + 1 < text.size()) {
      ++i;
      continue;
    }
    if (separators.find(text[i]) != std::string_view::npos) last = i;
  }
  return last;
}

bool EndsInSeparator(std::string_view text) {
  return !text.empty() && LastSeparator(text, "\\") == text.size() - 1;
}

// The browsing directory one level up: it loses its last component, and a
// drive's root stays where it is. Beyond the current directory it climbs
// with "..\", up to the root of the host.
std::string ParentDirectory(const std::string& directory) {
  const std::string trimmed = directory.substr(0, directory.size() - 1);
  const size_t slash = LastSeparator(trimmed, "\\");
  const std::string last =
      slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
  std::string parent;
  if (trimmed == ".")
    parent = "..\\";
  else if (last == "..")
    parent = directory + "..\\";
  else if (slash == std::string::npos)
    return directory;
  else
    parent = trimmed.substr(0, slash + 1);
  if (DosFullDirectory(parent) == DosFullDirectory(directory)) return directory;
  return parent;
}

// Matches a part of a name against a part of a pattern, both upper case.
bool PartMatches(std::string_view pattern, std::string_view name) {
  // Iterative match with one star to back up to.
  size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && (pattern[p] == '*' || pattern[p] == '?')) ++p;
  return p == pattern.size();
}

// Base name and extension of a name: split at its last ".".
void SplitName(std::string_view name, std::string_view& base,
               std::string_view& extension) {
  const size_t dot = name.rfind('.');
  base = name.substr(0, dot);
  extension = dot == std::string_view::npos ? "" : name.substr(dot + 1);
}

// The shown names of the browsing directory that match the pattern, by
// name without regard to case, at most limit of them (enough to tell that
// more would not fit).
std::map<std::string, std::string> MatchingEntries(const std::string& directory,
                                                   std::string_view pattern,
                                                   size_t limit) {
  std::map<std::string, std::string> entries;
  DosDirSearch search;
  if (DosFindFirst(search, directory) != 0) return entries;
  DosDirEntry entry;
  while (DosFindNext(search, entry)) {
    if (!DosPatternMatches(pattern, entry.name)) continue;
    // Names are written by others: no control byte reaches the screen.
    const std::string shown = Printable(entry.name);
    entries.emplace(UpperAscii(entry.name) + '/' + entry.name,
                    entry.directory ? "[" + shown + "]" : shown);
    if (entries.size() > limit) entries.erase(std::prev(entries.end()));
  }
  DosFindClose(search);
  return entries;
}

// An answer that begins with "/" and holds no "\\" is a host path, whatever
// MORVANE_ROOT says: the DOS name that stands for its directory, then its
// last part as typed. That name is whole (it is not in the browsing
// directory).
std::string FromHostPath(std::string_view answer) {
  const size_t slash = answer.rfind('/');
  const std::string dir =
      DosNameOfHostPath(slash == 0 ? "/" : answer.substr(0, slash));
  return (EndsInSeparator(dir) ? dir : dir + "\\") +
         std::string(answer.substr(slash + 1));
}

}  // namespace

bool ReadAnswer(TextFile& console, std::string& answer) {
  return DosReadAnswer(console, answer);
}

bool DosPatternMatches(std::string_view pattern, std::string_view name) {
  const std::string upper_pattern = UpperAscii(pattern);
  const std::string upper_name = UpperAscii(name);
  std::string_view pattern_base, pattern_extension, base, extension;
  SplitName(upper_pattern, pattern_base, pattern_extension);
  SplitName(upper_name, base, extension);
  return PartMatches(pattern_base, base) &&
         PartMatches(pattern_extension, extension);
}

std::string_view DosFileNamePart(std::string_view name) {
  const size_t cut = LastSeparator(name, "\\:");
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

int ListFiles(std::string& directory, std::string_view answer) {
  std::string pattern = "*.*";
  if (answer == "..") {
    directory = ParentDirectory(directory);
  } else {
    if (answer.size() >= 2 && answer[1] == ':') directory.clear();
    const size_t name_at = answer.size() - DosFileNamePart(answer).size();
    directory.append(answer.substr(0, name_at));
    std::string_view base, extension;
    std::string_view name = answer.substr(name_at);
    const size_t dot = name.rfind('.');
    base = name.substr(0, dot);
    extension = dot == std::string_view::npos ? "" : name.substr(dot);
    pattern = std::string(base.empty() ? "*" : base) +
              std::string(extension.empty() ? ".*" : extension);
  }
  DosPrintLine(std::string("選択可能なものは以下のものです: ["_sj) +
               Printable(DosFullDirectory(directory)) + "]");
  int rows = 1;
  const int full = ScreenLines() - 7;
  const size_t most =
      kEntriesPerRow * static_cast<size_t>(std::max(1, full - 1));
  int in_row = 0;
  for (const auto& [key, entry] : MatchingEntries(directory, pattern, most)) {
    std::string shown = entry;
    if (shown.size() < kEntryWidth) shown.resize(kEntryWidth, ' ');
    DosPrint(shown);
    if (++in_row < kEntriesPerRow) continue;
    DosPrintLine("");
    in_row = 0;
    if (++rows >= full) {
      DosPrintLine("Too many files");
      return rows + 1;
    }
  }
  return in_row > 0 ? rows + 1 : rows;
}

bool ChooseFile(TextFile& console, std::string_view prompt, std::string& file) {
  std::string directory = DosNameOfHostPath(".");
  if (!EndsInSeparator(directory)) directory += '\\';
  int rows = 1;
  std::string answer;
  for (;;) {
    GotoPromptLine();
    DosPrint(prompt.empty() ? std::string("Insert file as MIME message: ")
                            : std::string(prompt) + ": ");
    if (!ReadAnswer(console, answer)) return false;
    ClearRows(rows);
    GotoTopLine();
    const bool host_path =
        StartsWith(answer, "/") && answer.find('\\') == std::string::npos;
    if (host_path) answer = FromHostPath(answer);
    for (char& c : answer)
      if (c == '/') c = '\\';
    // A host path, a name from the root or with a drive is whole; any other
    // lies in the browsing directory.
    const bool whole = host_path || StartsWith(answer, "\\") ||
                       (answer.size() >= 2 && answer[1] == ':');
    const bool names_file = answer.find_first_of("*?") == std::string::npos &&
                            !EndsInSeparator(answer) && answer != "..";
    if (!names_file) {
      if (whole) directory.clear();
      rows = ListFiles(directory, answer);
      continue;
    }
    rows = 1;
    const std::string candidate = whole ? answer : directory + answer;
    if (FileExists(candidate)) {
      file = candidate;
      break;
    }
    DosPrintLine("file not found");
  }
  ClearRows(rows);
  return true;
}
