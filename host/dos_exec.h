// Child programs: a program started with its arguments and waited for,
// and whether a host path names a program this user may run.
#ifndef MORVANE_HOST_DOS_EXEC_H_
#define MORVANE_HOST_DOS_EXEC_H_

#include <string>
#include <string_view>
#include <vector>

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

#endif  // MORVANE_HOST_DOS_EXEC_H_
