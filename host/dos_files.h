// Text files bound to names, read and written a line at a time through
// a block, and files by their names: erased, renamed, tested, stamped.
#ifndef MORVANE_HOST_DOS_FILES_H_
#define MORVANE_HOST_DOS_FILES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/handle_state.h"

// ---- Files -----------------------------------------------------------------

// A text file bound to a name: a handle of the host layer. The programs
// hold it and pass it to the procedures below, which alone change it; what
// it holds is the host's (host/handle_state.h). A closed file keeps its
// name and its block for the next file bound to it.
struct TextFile {
 private:
  friend struct host_detail::HandleAccess;
  host_detail::FileState state;
};

// The length at which lines are cut on reading, unless the caller asks for
// the whole line (kWholeLine); the rest of a longer line is skipped.
inline constexpr size_t kShortText = 255;
inline constexpr size_t kWholeLine = static_cast<size_t>(-1);

// How a created file is guarded. Work files hold the user's mail in a
// directory others may write: they are made readable by the owner alone.
enum class CreateMode { kShared, kPrivate };

// Each returns 0 or the DOS error code; on failure the file stays closed.
[[nodiscard]] int DosOpenRead(TextFile& file, std::string_view name);
// Opens for reading the file at a host path (a setting that begins with
// "/"), as DosOpenRead opens the DOS name that stands for it
// (DosNameOfHostPath); messages show it by the host path.
[[nodiscard]] int DosOpenReadHost(TextFile& file, const std::string& host_path);
// Opens for reading a file the user named (DosNameOfTyped); messages show
// it as typed, and a failure names it so.
[[nodiscard]] int DosOpenReadTyped(TextFile& file, std::string_view typed);
// Opens for reading a file that must be this user's own: a regular file, not
// reached through a symbolic link (a work file that another program, such as
// the user's editor, wrote in a directory others may write).
[[nodiscard]] int DosOpenReadPrivate(TextFile& file, std::string_view name);
// Opens for reading mail that others wrote (a mailbox, a queue file): never
// through a symbolic link, never blocking on a FIFO or a device, and only a
// regular file (kDosAccessDenied otherwise). Its lines end at LF, a CR
// right before the LF belonging to the line end (so CR LF and LF files read
// alike), and a last line without an LF ends at the physical end, where a
// CR that ends it is dropped as well; a CR elsewhere and 0x1A are bytes
// like any other, and only the physical end ends the file.
[[nodiscard]] int DosOpenReadMail(TextFile& file, std::string_view name);
// Creates the file, never through a symbolic link and never over anything
// but a regular file of this user. A shared file that exists is emptied; a
// private one is replaced by a new file of this run's own, so that another
// run that holds the old one keeps it. A created file can be read back
// through its descriptor (DosRewind).
[[nodiscard]] int DosCreate(TextFile& file, std::string_view name,
                            CreateMode mode = CreateMode::kShared);
// Flushes what was written and reads the file again from its start, through
// the descriptor it was written with: a name swapped meanwhile changes
// nothing. A file whose every byte is still in its block (written and never
// flushed before, or read to its end in one block) is read again from the
// block. 0 or the DOS error code.
[[nodiscard]] int DosRewind(TextFile& file);
// Bytes of the file read so far (lines taken and the block ahead of them).
uint64_t DosReadPosition(const TextFile& file);
// A scratch file of this run's own, named shown in messages: it stays in its
// block while it fits, and only when it outgrows the block is it written to a
// new temporary of mode 0600 in dir (a DOS prefix ending in "\"; a failure
// there is a run-time error). Written, then read back with DosRewind;
// DosDiscard ends it and removes the temporary if one was made.
void DosCreateScratch(TextFile& file, std::string_view dir,
                      std::string_view shown);
void DosDiscard(TextFile& file);
// From now on the text of the file, created and open for writing, is held
// in its block while it fits: DosRewind reads it from there and writes
// nothing, and it reaches the file only when it outgrows the block or at
// DosClose. For a work file that serves one text after another.
void DosHoldInBlock(TextFile& file);
// Empties a file held in its block (written or read back) for the next text,
// written from its start: no call unless the last text outgrew the block.
// kDosInvalidHandle when the file is not open or not held in its block.
[[nodiscard]] int DosEmpty(TextFile& file);
// Opens an existing file for writing at its end.
[[nodiscard]] int DosAppend(TextFile& file, std::string_view name);
// Flushes and closes; 0 or the DOS error code. Closing a closed file is 0.
[[nodiscard]] int DosClose(TextFile& file);

// The host path and the system's reason of the last failure of a service
// above that works on files by name or handle, as one text
// ("/srv/spool/mqueue/2.txt: Permission denied"); empty when none failed.
// The host's names, not yet made printable.
std::string DosLastFailure();

// The name the file was bound to, as messages show it.
const std::string& DosFileName(const TextFile& file);
// True when the file was bound for writing (created, appended to, a scratch
// file) and has not been read back with DosRewind since.
[[nodiscard]] bool DosIsWriting(const TextFile& file);
// From now on a bare LF ends a line of the open file too, as in the text
// files of this host that other programs write (an encoder's output, a
// termcap file), whatever its first block holds.
void DosEndLinesAtLf(TextFile& file);

// Reads the next line into line, without its line end, cut at limit bytes.
// Returns false at the end of the file (line is then empty).
bool DosReadLine(TextFile& file, std::string& line, size_t limit = kShortText);
// Writes bytes; DosWriteLine adds CR LF.
void DosWrite(TextFile& file, std::string_view bytes);
void DosWriteLine(TextFile& file, std::string_view line);

[[nodiscard]] int DosErase(std::string_view name);
[[nodiscard]] int DosRename(std::string_view from, std::string_view to);
// True when the name is an existing file that is not a directory.
[[nodiscard]] bool DosIsFile(std::string_view name);

// What tells one state of a file from another: a file whose stamp is
// unchanged holds what it held.
struct DosFileStamp {
  uint64_t device = 0, inode = 0, size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;  // the inode's change: a new mode or owner too
  bool operator==(const DosFileStamp&) const = default;
};
// The file's stamp; false when it has none.
[[nodiscard]] bool DosStampOf(std::string_view name, DosFileStamp& stamp);
// True when the name is a file this user can read that is not marked
// read-only. A file is read-only when it has no write permission bit at all
// (it then counts as absent, even for the superuser); one that has one is
// found by every user who can read it, whoever owns it (a shared NETWORK.DEF
// of root's, mode 0644). When it is found and stamp is given, the file's
// stamp goes there; when not, DosLastFailure says why.
[[nodiscard]] bool DosFileFound(std::string_view name,
                                DosFileStamp* stamp = nullptr);

#endif  // MORVANE_HOST_DOS_FILES_H_
