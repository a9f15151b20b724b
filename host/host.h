// The DOS services the programs rest on, stood in for on a POSIX host.
//
// This header is the porting contract: every file, clock, environment,
// console and child-program service the programs use is declared here, and
// the units of host/ are its one implementation, a unit a section: the
// process (process.cc), the console (console.cc), the environment and clock
// (clock.cc), text files (text_file.cc, create.cc), files by name
// (files.cc), files that must appear whole (whole_files.cc), mailboxes
// (mailbox.cc, dot_lock.cc), the host paths of DOS names and the directory
// search (host_names.cc, full_names.cc), directory listings (directories.cc)
// and child programs (exec.cc). Nothing else talks to the operating system.
//
// File names stay in DOS form inside the programs ("\" separators, an
// optional drive "X:"). At this boundary "\" and "/" both separate; a drive
// letter is dropped (every drive is the same tree); a name that begins with a
// separator lies under $MORVANE_ROOT (default "/"); any other name is relative
// to the current directory. A component that is not there by its exact name
// is found by a name that matches it without regard to ASCII case, and a file
// created where such a match exists replaces that file. The devices CON (the
// controlling terminal) and NUL (the empty sink) are known by their names.
// Names cross this boundary in the user's characters: where the host's
// names are UTF-8 (the locale's character set), a Shift-JIS name is written
// in UTF-8 and found so, or by its Shift-JIS bytes when that is how it is on
// the disk; a name that is valid UTF-8 already (as the environment gives
// one) is taken as it stands. Names the host gives back come in Shift-JIS
// where they have a form there, else as their bytes.
//
// Text files follow the DOS rules: lines are written with CR LF; on reading,
// a line ends at CR, an LF right after the CR belongs to the line end, and the
// file ends at its physical end or at the first 0x1A. A file written on this
// host (no CR in its first block, but an LF) is read with LF as the line end.
// Reads and writes go through a block buffer.
//
// Failures are reported as DOS error codes (kDosDone, kDosFileNotFound, ...
// below). A read or write that fails in mid-file
// cannot be handled by any caller: it ends the program as a run-time error
// (100 read, 101 write) through DosRunError.
#ifndef MORVANE_HOST_HOST_H_
#define MORVANE_HOST_HOST_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/dos_clock.h"
#include "host/dos_console.h"
#include "host/dos_process.h"
#include "host/handle_state.h"

// DOS error codes the services return.
inline constexpr int kDosDone = 0;
inline constexpr int kDosFileNotFound = 2;
inline constexpr int kDosPathNotFound = 3;
inline constexpr int kDosTooManyOpenFiles = 4;
inline constexpr int kDosAccessDenied = 5;
inline constexpr int kDosInvalidHandle = 6;
inline constexpr int kDosNotEnoughMemory = 8;
inline constexpr int kDosBadEnvironment = 10;
inline constexpr int kDosBadFormat = 11;
inline constexpr int kDosNoMoreFiles = 18;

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
// Opens for reading a file that must be this user's own: a regular file, not
// reached through a symbolic link (a work file that another program, such as
// the user's editor, wrote in a directory others may write).
[[nodiscard]] int DosOpenReadPrivate(TextFile& file, std::string_view name);
// Opens for reading mail that others wrote (a mailbox, a queue file): never
// through a symbolic link, never blocking on a FIFO or a device, and only a
// regular file (kDosAccessDenied otherwise). Its lines end at LF, a CR
// right before the LF belonging to the line end (so CR LF and LF files read
// alike); a CR elsewhere and 0x1A are bytes like any other, and only the
// physical end ends the file.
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
// Opens an existing file for writing at its end.
[[nodiscard]] int DosAppend(TextFile& file, std::string_view name);
// Flushes and closes; 0 or the DOS error code. Closing a closed file is 0.
[[nodiscard]] int DosClose(TextFile& file);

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
// Puts the names in the directory dir (a DOS name) into names, as the host
// has them and in no set order, "." and ".." left out; false when the
// directory cannot be read.
[[nodiscard]] bool DosListDirectory(std::string_view dir,
                                    std::vector<std::string>& names);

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
// True when the file can be opened for reading and writing; a file without
// write permission counts as absent even for the superuser.
// When it can and stamp is given, the file's stamp goes there.
[[nodiscard]] bool DosCanReadWrite(std::string_view name,
                                   DosFileStamp* stamp = nullptr);

// ---- Files that must appear whole ------------------------------------------
// A file another program takes as soon as it sees it (a queue pair, the
// sequence file) is written under a temporary name and then given its name
// in one step.

// Creates a new file of this run's own in the directory dir (a DOS prefix
// ending in "\"), mode 0600, and puts its DOS name in name. Until it is
// placed, the file is removed when the program ends, however it ends.
[[nodiscard]] int DosCreateTemporary(TextFile& file, std::string_view dir,
                                     std::string& name);
// Gives the closed temporary file its name, which must not exist yet (error
// 5 when it does). DosReplace puts it in place of an existing file at once.
[[nodiscard]] int DosPlace(std::string_view temporary, std::string_view name);
[[nodiscard]] int DosReplace(std::string_view temporary, std::string_view name);
// Makes sure the files of dir reach the disk before the program ends,
// whichever way it ends; the directory is synced once, at the end.
void DosSyncAtExit(std::string_view dir);

// Waits for and takes an exclusive lock on the existing file or directory,
// held until DosUnlock or the end of the program; every program of the
// package that locks it waits for the others. 0 or the DOS error code. One
// lock at a time; taking it again while held only counts. A locked
// directory's names are looked up without calls while the lock is held
// (the programs add names to it only under the lock); the descriptor stays
// open for the next lock of the same name.
[[nodiscard]] int DosLock(std::string_view name);
void DosUnlock();

// The host path for a DOS name, existing components found without regard
// to case. Exposed for tests and for the child-program services.
std::string DosHostPath(std::string_view name);

// The DOS name that stands for a host path (absolute, or relative to the
// current directory), as a setting that begins with "/" gives one: "\" and
// its path under MORVANE_ROOT when it lies there, else the way to it from
// the current directory ("..\..\home\taro\.termcap"); "." for the current
// directory itself.
std::string DosNameOfHostPath(std::string_view host_path);

// The full name of the DOS directory as the user reads it, ending in its
// separator: "\" and its path under MORVANE_ROOT, or its host path with "/"
// when it lies outside the root ("/home/taro/"). Links are followed where
// it exists. The names are the host's, not yet made printable.
std::string DosFullDirectory(std::string_view dir);

// ---- Mailboxes -------------------------------------------------------------
// The lock on a local mailbox, taken the way mail systems lock mbox files:
// the dot-lock file beside it (the mailbox's name followed by ".lock") and
// an fcntl write or read lock on the mailbox itself. The queue runner holds
// it while it appends a mail; brastin holds it while it reads a mailbox and
// renames it, so a mail is never half in a mailbox that is read, and never
// written into one that has just been renamed away.
//
// The dot-lock file says who holds it and what to undo: its first line is
// the holder's process id, its second "morvane", followed during an append
// by " append " and the mailbox's length before the append. The holder keeps
// an fcntl lock on the lock file itself, which the system lets go of however
// the holder ends. So a lock file of this form whose lock can be taken was
// left by a holder that died, and is taken over at once, while one whose
// lock is held is never broken, wherever its holder runs (another process
// namespace, another host that shares the spool). Whoever takes over the
// lock of an append that was cut short cuts the mailbox back to the length
// recorded before it reads or appends. A lock file of any other form (left
// by another mail program, or empty) is removed once it is older than
// kStaleLockSeconds, and so is one whose own lock cannot be tried.
//
// While the lock is held, an end of the program by exit or by any signal
// that ends it and can be caught cuts the append back, kept or not, and
// removes the lock file: a mail counts as appended once the lock is let go
// of. The fcntl locks are open-file-description locks where the host has
// them, so closing another descriptor of the same file does not drop them.
// A program holds one mailbox lock at a time. Mailboxes are named by their
// host paths.

inline constexpr int kStaleLockSeconds = 300;
inline constexpr int kLockWaitSeconds = 60;

enum class MailboxAccess {
  kRead,    // an existing mailbox, read
  kAppend,  // written at its end, created (mode 0600) when missing
};

// The lock on one mailbox, held or not: a handle of the host layer, changed
// only through the procedures below.
struct MailboxLock {
 private:
  friend struct host_detail::HandleAccess;
  host_detail::MailboxState state;
};

// Locks the mailbox at the host path: takes the dot-lock, opens the mailbox
// without following a symbolic link and without blocking, refuses what is
// not a plain file with one name, takes the fcntl lock and makes sure that
// the file locked is still the one under the name. An append cut short by a
// holder that died is cut off first. With append access the mailbox's
// length is recorded in the lock file. Returns an empty text when the lock
// is held, else why it is not (the lock is then not held); when the mailbox
// is missing and read access was asked for, the text is "missing".
// REQUIRES: no other mailbox lock is held by this program.
[[nodiscard]] std::string LockMailbox(MailboxLock& lock,
                                      const std::string& host_path,
                                      MailboxAccess access, int wait_seconds);
// The mailbox's length when the lock was taken (after an append cut short
// was cut off): where an append begins.
[[nodiscard]] uint64_t LockedLength(const MailboxLock& lock);
// Reads up to count bytes of the locked mailbox from offset into bytes;
// the count read, 0 at its end or when it cannot be read.
[[nodiscard]] size_t ReadLockedMailbox(const MailboxLock& lock, uint64_t offset,
                                       char* bytes, size_t count);
// Writes the bytes at the end of a mailbox locked with append access; empty,
// or the host's text of what failed.
[[nodiscard]] std::string WriteLockedMailbox(MailboxLock& lock,
                                             std::string_view bytes);
// Makes the mail written since the lock was taken reach the disk; once it
// has, it stays when UnlockMailbox lets the lock go. Empty, or the host's
// text of what failed (the append is then not kept). REQUIRES: the mail is
// whole.
[[nodiscard]] std::string KeepAppend(MailboxLock& lock);
// Cuts an append that is not kept back to the recorded length, lets both
// locks go and closes the mailbox; nothing when none is held. A cut that
// fails leaves the lock file, so the next program that takes the lock cuts.
void UnlockMailbox(MailboxLock& lock);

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

// ---- Child programs --------------------------------------------------------

// Starts the program (a host path, or a bare name looked up along the host's
// PATH) with the arguments and waits for it. Returns 0, or the DOS error code
// when the child could not be started. The child's own exit code goes to
// exit_code when one is given (-1 when it did not start or was ended by a
// signal). Standard output is flushed first; while the child runs,
// interrupt and quit are left to it.
[[nodiscard]] int DosExec(std::string_view program,
                          const std::vector<std::string>& args,
                          int* exit_code = nullptr);

// True when the host path names a file that is not a directory and, when
// executable is asked for, that this user may run.
[[nodiscard]] bool DosIsHostProgram(const std::string& host_path,
                                    bool executable);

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
};

// Opens the file for reading and writing: 0, kDosFileNotFound when it is not
// there, or kDosAccessDenied (not a regular file of this user, a link, no
// access).
[[nodiscard]] int DosOpenRecords(DosRecordFile& file, std::string_view name);
// Creates the file new and empty, mode 0600, over a regular file of this
// user the name may hold: 0 or kDosAccessDenied.
[[nodiscard]] int DosCreateRecords(DosRecordFile& file, std::string_view name);
// The file's size in bytes.
[[nodiscard]] uint64_t DosRecordsSize(const DosRecordFile& file);
// Reads up to count bytes at offset into bytes; the number read, fewer at
// the end of the file. A failure to read ends the program (run-time error
// 100).
size_t DosReadRecords(const DosRecordFile& file, uint64_t offset, char* bytes,
                      size_t count);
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

// ---- Child processes with a time limit -------------------------------------
// The mail and news commands of the queue runner (host/child.cc): started
// without a shell from an argument vector, in a process group of their own,
// with their standard input a pipe the caller writes and their standard
// output a pipe the caller reads, or else sent to standard error. The caller
// gives a child a deadline and moves it on as the child goes on; when it
// passes, the whole group is killed before the child's input is closed, so a
// child that hangs never takes half of what it was given. The host keeps a
// read end of the input pipe of its own, never read: a child that ends
// without reading is seen while it is being fed, and what it left unread is
// counted once it has ended. While a child runs, an interrupt, quit, hang-up
// or terminate signal kills its group before the program ends that way, and
// (on Linux) a child is killed when the program dies. Up to kDosChildren
// children run at once.

inline constexpr int kDosChildren = 8;

// A running child; changed only through the procedures below.
struct DosChild {
  int pid = -1;
  int input = -1;   // the write end of its standard input
  int unread = -1;  // a read end of that pipe, never read
  int output = -1;  // the read end of its standard output, when piped
  int ended = -1;   // readable once the child has ended, where the host
                    // can tell so
  double deadline = 0;
  std::string error;  // the system's words for the last failure
};

enum class DosChildOutput { kToErrorStream, kPiped };

// What a step with a child came to.
enum class DosChildStep {
  kDone,    // all was given, or some output came
  kEnded,   // the child ended (or closed its output) first
  kTimeUp,  // the deadline passed: the group was killed
  kFailed,  // the host refused: child.error says why, the child is stopped
};

// Starts the program (a host path) with the arguments, its deadline seconds
// from now. False, with child.error, when it cannot be started; no child
// runs then. Standard output is flushed first.
[[nodiscard]] bool DosStartChild(DosChild& child, const std::string& program,
                                 const std::vector<std::string>& args,
                                 DosChildOutput output, double seconds);
// The child's deadline becomes seconds from now.
void DosSetChildTime(DosChild& child, double seconds);
// Gives the bytes to the child's standard input. While it waits for room,
// what a piped output brings is added to output when one is given.
[[nodiscard]] DosChildStep DosFeedChild(DosChild& child, std::string_view bytes,
                                        std::string* output = nullptr);
// REQUIRES: the child's output is piped. Waits until the child writes and
// adds what came to output: kDone once something came, kEnded at the end of
// its output.
[[nodiscard]] DosChildStep DosReadChild(DosChild& child, std::string& output);
// The same without waiting: adds what the child has written by now (maybe
// nothing) and gives kDone, or kEnded at the end of its output.
[[nodiscard]] DosChildStep DosReadChildNow(DosChild& child,
                                           std::string& output);

// Closes the child's input: it has been given all. The child runs on.
void DosCloseChildInput(DosChild& child);
// True when the child has ended (or none runs); it is not waited for.
[[nodiscard]] bool DosChildHasEnded(const DosChild& child);

// How a child ended.
struct DosChildEnd {
  bool exited = false;  // by exit, with code
  int code = -1;
  int signal = 0;        // else the signal that ended it
  bool time_up = false;  // killed at its deadline
  uint64_t unread = 0;   // bytes it left in its input
};
// Closes the child's input and output and waits for it until its deadline,
// when its group is killed. The child is gone afterwards.
DosChildEnd DosFinishChild(DosChild& child);
// Kills the child's group at once, before its input is closed, and waits for
// it; nothing when no child runs.
void DosStopChild(DosChild& child);

// ---- Claims on files others may claim too ----------------------------------
// The queue runner's claim on a queue file (host/claims.cc): a lock (flock)
// on the open file itself, which the host lets go when the program ends,
// however it ends, and the kinds of file it meets in the queue.

// What stands at a name, its last component not followed.
enum class DosFileKind { kMissing, kRegular, kLink, kFifo, kDirectory, kOther };
[[nodiscard]] DosFileKind DosKindOf(std::string_view name);

// A held claim; moved, never copied, and changed only through the
// procedures below.
struct DosClaimLock {
  int fd = -1;
  DosClaimLock() = default;
  DosClaimLock(DosClaimLock&& other) noexcept;
  DosClaimLock& operator=(DosClaimLock&& other) noexcept;
  DosClaimLock(const DosClaimLock&) = delete;
  DosClaimLock& operator=(const DosClaimLock&) = delete;
  ~DosClaimLock();
};
enum class DosClaimTry { kTaken, kBusy, kRefused };
// Opens the regular file at the name without following a link and without
// blocking, and takes its lock at once: kBusy when another program holds
// it, kRefused when it is not a regular file or cannot be opened.
[[nodiscard]] DosClaimTry DosTakeClaim(DosClaimLock& claim,
                                       std::string_view name);
// Lets the lock go; nothing when none is held.
void DosDropClaim(DosClaimLock& claim);
[[nodiscard]] bool DosClaimHeld(const DosClaimLock& claim);
// How many claims, with what else a run keeps open, the program may hold
// at once: the host's limit of open files, raised as far as it lets.
[[nodiscard]] int DosClaimRoom();

#endif  // MORVANE_HOST_HOST_H_
