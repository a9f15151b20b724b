// What the POSIX units of the host layer share: errno as a DOS error code
// (the one translation), the text of an errno for a line that says why, a
// write that goes on until every byte is out, and the facts of this process
// that the file services use at every file. Not for the programs.
#ifndef MORVANE_HOST_POSIX_H_
#define MORVANE_HOST_POSIX_H_

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace host_detail {

// The DOS error code for an errno value (0 is kDosDone).
int DosErrorOf(int error);

// The host's text for an errno value ("No such file or directory").
std::string ErrorText(int error);

// Records that a file service failed at a host path, for DosLastFailure:
// with the system's reason for errno value error (returning DosErrorOf
// (error)), or with a reason in words (returning code).
int Failed(const std::string& path, int error);
int Failed(const std::string& path, const char* reason, int code);
// The last failure's reason stands for another path: the one the user gave.
void FailedAt(const std::string& path);

// Writes the bytes whole, again after an interrupted call; false on failure
// (errno tells why).
bool WriteAll(int fd, const char* bytes, size_t count);

// This process: its id, its effective user, and whether the umask takes
// bits from mode 0600. Learnt once, so that names and modes cost no call
// per file; a forked child calls ForgetProcess and learns its own.
struct ProcessFacts {
  pid_t pid = 0;
  uid_t uid = 0;
  bool umask_narrows = false;
};
const ProcessFacts& Process();
void ForgetProcess();

}  // namespace host_detail

#endif  // MORVANE_HOST_POSIX_H_
