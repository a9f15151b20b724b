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
// with files, a mailbox append under way cut back and its lock removed, and
// a lead byte printed last shown, in that order.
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

// Run-time error numbers raised by the host.
inline constexpr int kRunErrorRead = 100;
inline constexpr int kRunErrorWrite = 101;
inline constexpr int kRunErrorNotOpen = 103;
inline constexpr int kRunErrorHeap = 203;

#endif  // MORVANE_HOST_DOS_PROCESS_H_
