// The command runner: child programs started through the command
// interpreter or found along PATH, and waited for.
//
// A child's own exit code decides nothing here (RunShell hands it to its
// caller); when a child cannot be started the DOS error text is printed on
// a line of its own and the caller goes on.
#ifndef MORVANE_COMMON_RUNNER_H_
#define MORVANE_COMMON_RUNNER_H_

#include <string>
#include <string_view>
#include <vector>

// Runs the command line through the command interpreter: COMSPEC with "/C"
// and the line, or /bin/sh -c when COMSPEC is unset or empty. Either reads
// the line as the POSIX shell does: a name in it is quoted for that shell
// (a blank, a "$", a quote stay the name's own). Returns the
// interpreter's exit code, for a caller that must know whether the command
// did its work; -1 when it could not be started or was ended by a signal.
[[nodiscard]] int RunShell(std::string_view command_line);

// The file a program name stands for: NAME.BAT, NAME.COM, NAME.EXE in the
// current directory and then along PATH, each found without regard to case
// in both, then NAME itself as a host program along PATH (its exact name). A name with a "." is taken as complete: it is returned
// unchanged when that file exists, or else stands for the host program of
// that name along PATH. Ends the program with "NAME not found." and exit
// code 1 when there is none.
std::string FindProgram(std::string_view name);
// Whether FindProgram (name) finds a file; never stops, prints nothing.
[[nodiscard]] bool ProgramExists(std::string_view name);
// Starts the file FindProgram (name) finds with the arguments, each one
// passed whole (no shell in between, no splitting at blanks), and waits for
// it; the program is looked for once. False, with nothing printed, when
// there is none.
[[nodiscard]] bool TryRunProgram(std::string_view name,
                                 const std::vector<std::string>& arguments);
// The same, ending the program as FindProgram does when there is none.
void RunProgram(std::string_view name,
                const std::vector<std::string>& arguments);

#endif  // MORVANE_COMMON_RUNNER_H_
