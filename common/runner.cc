// Child programs: the command interpreter, the program search and the
// start of a program with its arguments.

#include "common/runner.h"

#include <vector>

#include "common/exit_codes.h"
#include "common/stop.h"
#include "common/text.h"
#include "host/host.h"

namespace {

// Reports a child that could not be started, as DOS would.
void ReportStart(int code) {
  if (code != 0) DosPrintLine(DosErrorText(code));
}

// The host directories of PATH (":"-separated on this host); an empty entry
// is the current directory.
std::vector<std::string> PathDirectories() {
  std::vector<std::string> dirs;
  std::string path = DosGetEnv("PATH");
  size_t start = 0;
  while (start <= path.size() && !path.empty()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    dirs.push_back(dir.empty() ? "." : dir);
    start = end + 1;
  }
  return dirs;
}

std::string InDirectory(const std::string& dir, std::string_view name) {
  std::string result = dir;
  if (result.back() != '/') result.push_back('/');
  result.append(name);
  return result;
}

// The first program of the name along the directories; its path goes to
// found and host_path. A host program (executable asked for) is found by
// its exact name; a DOS program file (NAME.BAT, .COM, .EXE) as DOS finds
// it, without regard to case, as in the current directory: found is then
// the directory and the name as written, host_path the file that is there.
bool FoundAlong(const std::vector<std::string>& dirs, std::string_view name,
                bool executable, std::string& found, std::string& host_path) {
  for (const std::string& dir : dirs) {
    std::string candidate = InDirectory(dir, name);
    if (DosIsHostProgram(candidate, executable)) {
      found = host_path = candidate;
      return true;
    }
    if (executable) continue;
    const std::string dos_name =
        DosNameOfHostPath(dir) + "\\" + std::string(name);
    if (DosIsFile(dos_name)) {
      found = candidate;
      host_path = DosHostPath(dos_name);
      return true;
    }
  }
  return false;
}

// The host path of a file found in the current directory: "./" before a
// bare name, so that it is never looked up along PATH.
std::string HereHostPath(std::string_view name) {
  std::string host_path = DosHostPath(name);
  if (host_path.find('/') == std::string::npos) host_path = "./" + host_path;
  return host_path;
}

// Finds the program; the host path to start it by goes to host_path.
[[nodiscard]] bool LocateProgram(std::string_view name, std::string& found,
                                 std::string& host_path) {
  // A host path to a program (EDITOR=/usr/bin/vi, as Unix users set it).
  if (name.find('/') != std::string_view::npos &&
      DosIsHostProgram(std::string(name), true)) {
    found = host_path = std::string(name);
    return true;
  }
  std::vector<std::string> dirs = PathDirectories();
  if (name.find('.') != std::string_view::npos) {
    // Taken as complete: the file itself, or a host program of that name
    // along PATH (EDITOR=vim.basic).
    found = std::string(name);
    if (name.find('/') != std::string_view::npos) {
      host_path = found;
      return DosIsHostProgram(host_path, false);
    }
    if (DosIsFile(name)) {
      host_path = HereHostPath(name);
      return true;
    }
    if (name.find_first_of("\\:") != std::string_view::npos) return false;
    return FoundAlong(dirs, name, true, found, host_path);
  }
  for (std::string_view extension : {".BAT", ".COM", ".EXE"}) {
    std::string file = std::string(name) + std::string(extension);
    if (DosIsFile(file)) {
      found = file;
      host_path = HereHostPath(file);
      return true;
    }
    if (FoundAlong(dirs, file, false, found, host_path)) return true;
  }
  return !name.empty() && FoundAlong(dirs, name, true, found, host_path);
}

[[noreturn]] void StopNotFound(std::string_view name) {
  Stop(ProgramLine(std::string(name) + " not found."), kExitRefused);
}

}  // namespace

int RunShell(std::string_view command_line) {
  std::string interpreter = DosGetEnv("COMSPEC");
  std::vector<std::string> args;
  if (interpreter.empty()) {
    interpreter = "/bin/sh";
    args = {"-c", std::string(command_line)};
  } else {
    args = {"/C", std::string(command_line)};
  }
  int exit_code = -1;
  ReportStart(DosExec(interpreter, args, &exit_code));
  return exit_code;
}

std::string FindProgram(std::string_view name) {
  std::string found, host_path;
  if (!LocateProgram(name, found, host_path)) StopNotFound(name);
  return found;
}

bool ProgramExists(std::string_view name) {
  std::string found, host_path;
  return LocateProgram(name, found, host_path);
}

bool TryRunProgram(std::string_view name,
                   const std::vector<std::string>& arguments) {
  std::string found, host_path;
  if (!LocateProgram(name, found, host_path)) return false;
  ReportStart(DosExec(host_path, arguments));
  return true;
}

void RunProgram(std::string_view name,
                const std::vector<std::string>& arguments) {
  if (!TryRunProgram(name, arguments)) StopNotFound(name);
}
