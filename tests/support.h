// Test support: scratch directories, whole-file reads and writes, and
// programs run as processes.
#ifndef MORVANE_TESTS_SUPPORT_H_
#define MORVANE_TESTS_SUPPORT_H_

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/sjis.h"

// A fresh directory under /tmp, removed with everything in it at the end.
struct ScratchDir {
  std::string path;
  ScratchDir() {
    char pattern[] = "/tmp/morvane-test-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string operator/(const std::string& name) const {
    return path + "/" + name;
  }
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(
      std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline bool PathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

struct CommandResult {
  int exit_code = -1;
  std::string output;  // standard output
};

// Runs a shell command line and collects its standard output and exit code.
inline CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
    result.output.append(buffer, got);
  int status = pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Quotes a text for the shell.
inline std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

// The bytes as hexadecimal pairs separated by blanks, for readable failures.
inline std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char c : bytes) {
    if (!hex.empty()) hex += ' ';
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

// Runs a shell command with input on its standard input; its output.
inline std::string RunFilter(const std::string& command,
                             const std::string& input) {
  ScratchDir dir;
  WriteFile(dir / "in", input);
  const CommandResult result = RunCommand(command + " < " + (dir / "in"));
  EXPECT_EQ(0, result.exit_code) << command;
  return result.output;
}

// Shift-JIS bytes of UTF-8 lines, each ended by end.
inline std::string SjisLines(const std::vector<std::string>& lines,
                             const char* end) {
  std::string bytes;
  for (const std::string& line : lines) bytes += Utf8ToSjis(line) + end;
  return bytes;
}

#endif  // MORVANE_TESTS_SUPPORT_H_
