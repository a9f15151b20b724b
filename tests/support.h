// Test support: scratch directories and the scratch trees the programs run
// in (NETWORK.DEF, TMP, the spool's queue), whole-file reads and writes, and
// programs run as processes.
#ifndef MORVANE_TESTS_SUPPORT_H_
#define MORVANE_TESTS_SUPPORT_H_

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// A test whose current directory is a scratch directory of its own.
struct InScratchDir : ::testing::Test {
  ScratchDir dir;
  std::string old_cwd;
  void SetUp() override {
    old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
  }
  void TearDown() override { std::filesystem::current_path(old_cwd); }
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

// The settings of a scratch tree: SpoolDir when one is given (else it keeps
// its default, "\spool"), Hostname mypc and Domainname mydom.
inline std::string ScratchNetworkDef(const std::string& spool_dir = "") {
  std::string lines;
  if (!spool_dir.empty()) lines = "directory SpoolDir " + spool_dir + "\r\n";
  return lines + "define Hostname mypc\r\ndefine Domainname mydom\r\n";
}

// Makes the scratch tree every program runs in: NETWORK.DEF holding
// network_def in the folder etc of root (none when network_def is empty),
// and the folders tmp and spool/mqueue.
inline void MakeScratchTree(const ScratchDir& root, const std::string& etc,
                            const std::string& network_def) {
  if (!network_def.empty())
    WriteFile(root / (etc + "/NETWORK.DEF"), network_def);
  std::filesystem::create_directories(root / "tmp");
  std::filesystem::create_directories(root / "spool/mqueue");
}

// The queued texts N.txt of a scratch tree's spool, in the order of N.
inline std::vector<std::string> QueuedTxtFiles(const ScratchDir& root) {
  std::vector<std::string> names;
  for (const auto& entry :
       std::filesystem::directory_iterator(root / "spool/mqueue"))
    if (entry.path().extension() == ".txt")
      names.push_back(entry.path().string());
  std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return names;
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
