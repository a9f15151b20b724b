// The process: its start, argument zero, the one way out of every
// program, its last work and its run-time errors.
#ifndef MORVANE_HOST_DOS_PROCESS_H_
#define MORVANE_HOST_DOS_PROCESS_H_

#include <string>
#include <string_view>

// ---- Process ---------------------------------------------------------------

// REQUIRES: called once, first thing in main. Records argument zero, makes
// standard output a buffered stream, decides whether the console is UTF-8
// and routes out-of-memory to DosRunError.
void DosStart(int argc, char** argv);

// The running program's path as it was started (argument zero).
std::string_view DosProgramPath();

// The login name of the process's user (its effective user) in the password
// database; empty when the database has none for it.
std::string DosLoginName();

// Ends the program with the exit code, after flushing standard output. The
// one way out of every program: the work of DosAtExit, the host's own work
// with files, the files noted for the end removed, a mailbox append under
// way cut back and its lock removed, a lead byte printed last shown, and
// the last word said, in that order.
[[noreturn]] void DosExit(int code);

// Ends the program with a run-time error: the reporter set with
// DosSetRunErrorReporter (if any) speaks first, then the program exits with
// the error number as its code.
[[noreturn]] void DosRunError(int number);
void DosSetRunErrorReporter(void (*reporter)(int number));

// Work done first when the program ends through DosExit, before temporaries
// go and the queue is synced: the program's last words to its files. Each
// is run once; later ones first.
void DosAtExit(void (*work)());

// ---- The end of the program ----------------------------------------------
// The program ends the same way whether it ends through DosExit or on a
// signal that ends it (hangup, interrupt, quit, termination, a broken pipe
// and the other signals whose default is to end): this run's temporaries
// and the files noted below are removed, a mailbox lock is undone, the last
// word is said, and a program being waited for (DosExec) is sent the
// hangup or termination too. A signal then ends the program as it would
// have (a program that ignores it goes on). The host takes the ending
// signals from DosStart on.

// The file (a work file of this run, there now) is removed however the
// program ends, until DosKeepAtEnd takes it off: then it stays.
void DosRemoveAtEnd(std::string_view name);
void DosKeepAtEnd(std::string_view name);
// The line (bytes as they are, its end added) written on standard error
// however the program ends from now on, after all it printed: what the end
// leaves the user. Empty: none.
void DosSayAtEnd(std::string_view line);
// The host path of a DOS name from the root of the host ("/tmp/kelto.000"),
// for the line that names a file the end leaves.
std::string DosAbsoluteHostPath(std::string_view name);
// Holds the ending signals back, or lets them through again: what lies
// between is done whole before such a signal ends the program (an exit
// within it ends it as that exit says). Holds nest.
void DosHoldEnd();
void DosReleaseEnd();

// Run-time error numbers raised by the host.
inline constexpr int kRunErrorRead = 100;
inline constexpr int kRunErrorWrite = 101;
inline constexpr int kRunErrorNotOpen = 103;
inline constexpr int kRunErrorHeap = 203;

#endif  // MORVANE_HOST_DOS_PROCESS_H_
