// Files of fixed-size records, read and written in place at byte
// offsets, and random numbers from the system.
#ifndef MORVANE_HOST_DOS_RECORDS_H_
#define MORVANE_HOST_DOS_RECORDS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// ---- Files of fixed-size records -------------------------------------------
// A file read and written in place at byte offsets, without a buffer (the
// history of queued items, common/history.h): what a write put there is in
// the file when it returns, and stays there however the program ends. Only
// a regular file of this user, never reached through a symbolic link;
// implemented in history_files.cc.

// An open record file; changed only through the procedures below.
struct DosRecordFile {
  int fd = -1;
  std::string path;  // the host path it was opened or last placed by
  uint64_t device = 0, inode = 0;
  std::string error;  // the system's reason for the last failure
};

// Opens the file for reading and writing, or for reading alone when it may
// not be written (writes then fail): 0, kDosFileNotFound when it is not
// there, kDosAccessDenied when it is not a regular file of this user, a link
// or not to be had, or the DOS code of another failure.
[[nodiscard]] int DosOpenRecords(DosRecordFile& file, std::string_view name);
// Creates the file new and empty, mode 0600, in place of whatever the name
// holds: a file of any kind, a link or an empty directory is removed first
// (never what a link points to): 0, or the DOS code of the failure (a
// directory that is not empty stays).
[[nodiscard]] int DosCreateRecords(DosRecordFile& file, std::string_view name);
// The file's size in bytes.
[[nodiscard]] uint64_t DosRecordsSize(const DosRecordFile& file);
// Reads up to count bytes at offset into bytes; got is the number read,
// fewer at the end of the file. False when the bytes cannot be read (a bad
// block of the disk).
[[nodiscard]] bool DosReadRecords(DosRecordFile& file, uint64_t offset,
                                  char* bytes, size_t count, size_t& got);
// Writes the bytes at offset; false when they cannot all be written (a full
// disk). DosSizeRecords cuts the file or grows it with zero bytes, which
// take no room on the disk until written.
[[nodiscard]] bool DosWriteRecords(DosRecordFile& file, uint64_t offset,
                                   std::string_view bytes);
[[nodiscard]] bool DosSizeRecords(DosRecordFile& file, uint64_t size);
// The file's bytes reach the disk now; false when they cannot.
[[nodiscard]] bool DosSyncRecords(DosRecordFile& file);
// Gives the open file the name, in place of the file the name held, in one
// step; false when it cannot.
[[nodiscard]] bool DosPlaceRecords(DosRecordFile& file, std::string_view name);
// True while the file's name still names it: no other program has put
// another file in its place or removed it.
[[nodiscard]] bool DosRecordsStillNamed(const DosRecordFile& file);
void DosCloseRecords(DosRecordFile& file);

// 64 random bits from the system, different in every run of any program.
[[nodiscard]] uint64_t DosRandomNumber();

#endif  // MORVANE_HOST_DOS_RECORDS_H_
