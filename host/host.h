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
#include "host/dos_directories.h"
#include "host/dos_exec.h"
#include "host/dos_files.h"
#include "host/dos_mailbox.h"
#include "host/dos_names.h"
#include "host/dos_process.h"
#include "host/dos_records.h"
#include "host/dos_whole_files.h"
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
