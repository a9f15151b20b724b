// The script generator's file operations.

#include "scriptgen/files.h"

#include "common/sjis.h"
#include "common/text.h"

bool TryOpenRead(TextFile& file, std::string_view name) {
  return DosOpenRead(file, name) == 0;
}

void RenameOrStop(std::string_view name, std::string_view new_name) {
  // The stop line names the new name, not the file being renamed.
  if (DosRename(name, new_name) != 0)
    StopOnFile(new_name, " の変更が出来ません."_sj);
}

void AppendOrCreate(TextFile& file, std::string_view name) {
  // Append goes first, so a file already there keeps its lines; create is tried after any append
  // failure.
  if (DosAppend(file, name) == 0) return;
  if (DosCreate(file, name) != 0) StopOnFile(name, " が書けません."_sj);
}

std::string BackupName(std::string_view path) {
  size_t cut = path.find_last_of("\\/:");
  size_t base_at = cut == std::string_view::npos ? 0 : cut + 1;
  std::string_view dir = path.substr(0, base_at);
  std::string_view base = path.substr(base_at);
  // Searched in the base only: "d:\x.y\file" has no dot there and keeps its directory whole. Names
  // that differ in the last extension alone, "a.txt" and "a.log", share "a.BAK".
  size_t dot = base.rfind('.');
  if (dot != std::string_view::npos) base = base.substr(0, dot);
  // The whole base name: two mailboxes whose names begin alike keep
  // backups of their own.
  std::string result(dir.substr(0, 67));
  result.append(base);
  result.append(".BAK");
  return result;
}

void BackupCopy(std::string_view path) { CopyText(path, BackupName(path)); }
