// The DOS services the programs rest on, stood in for on a POSIX host.
//
// This header is the porting contract: every file, clock, environment,
// console and child-program service the programs use is declared through
// it, a header of host/ a section, and the units of host/ are its one
// implementation: the process (dos_process.h; process.cc), the console
// (dos_console.h; console.cc), the environment and clock (dos_clock.h;
// clock.cc), text files and files by name (dos_files.h; text_file.cc,
// create.cc, files.cc), files that must appear whole (dos_whole_files.h;
// whole_files.cc), mailboxes (dos_mailbox.h; mailbox.cc, dot_lock.cc), the
// host paths of DOS names (dos_names.h; host_names.cc, full_names.cc),
// directory listings and the directory search (dos_directories.h;
// directories.cc, full_names.cc), child programs (dos_exec.h; exec.cc),
// files of fixed-size records (dos_records.h; history_files.cc), child
// processes with a time limit (dos_child.h; child.cc), claims on files
// others may claim too (dos_claims.h; claims.cc), connections to servers
// (dos_connections.h; connections.cc) and the system's terminal database
// (dos_terminal.h; terminal.cc). The programs include this
// header, not the sections. Nothing else talks to the operating system.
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
// below). A read or write that fails in mid-file cannot be handled by any
// caller: it ends the program as a run-time error (100 read, 101 write)
// through DosRunError.
#ifndef MORVANE_HOST_HOST_H_
#define MORVANE_HOST_HOST_H_

#include "host/dos_child.h"
#include "host/dos_claims.h"
#include "host/dos_connections.h"
#include "host/dos_clock.h"
#include "host/dos_console.h"
#include "host/dos_directories.h"
#include "host/dos_exec.h"
#include "host/dos_files.h"
#include "host/dos_mailbox.h"
#include "host/dos_names.h"
#include "host/dos_process.h"
#include "host/dos_records.h"
#include "host/dos_terminal.h"
#include "host/dos_whole_files.h"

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

#endif  // MORVANE_HOST_HOST_H_
