// brastin's test tree: NETWORK.DEF, the request users' mailboxes and the
// mails kelto writes, and brastin run on them as a process.
#ifndef MORVANE_TESTS_BRASTIN_SUPPORT_H_
#define MORVANE_TESTS_BRASTIN_SUPPORT_H_

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/sjis.h"
#include "tests/support.h"

// Each program's fixture in a namespace of its own: one test binary links
// them all.
namespace brastin_tests {

inline const std::string kBrastin = MORVANE_BIN_DIR "/brastin";
inline const std::string kDownLog = "spool/down.log";

// UTF-8 lines, each ended by CR LF.
inline std::string Dos(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// A "From " line as an mbox writer puts it before each mail.
inline const std::string kFrom =
    "From taro@mypc.mydom Sun Jun  5 09:03:07 1994";

// One "Down load Data" mail as kelto writes it, with entries of a
// library list: {number, size} for forum fgal, library 3.
inline std::string DownMail(
    const std::vector<std::pair<std::string, std::string>>& entries,
    const std::string& date = "Sun, 15 Jun 94 09:03:07 JST") {
  std::vector<std::string> lines = {kFrom,
                                    "Date: " + date,
                                    "From: taro@mypc.mydom",
                                    "Subject: kelto Down load Data",
                                    "To: kelgo@mypc.mydom",
                                    ""};
  for (const auto& [number, size] : entries) {
    lines.push_back("# Title: DATA " + number);
    lines.push_back("# Size : " + size + " BYTE");
    lines.push_back("Down: fgal,lib 3," + number);
  }
  lines.push_back("");
  return Dos(lines);
}

// The mail with one more header line right after its separator line.
inline std::string WithHeader(const std::string& mail,
                              const std::string& header) {
  const size_t end = mail.find("\r\n") + 2;
  return mail.substr(0, end) + header + "\r\n" + mail.substr(end);
}

// The bytes below 0x20 but TAB, and 0x7F, that are not part of a CR LF.
inline size_t ControlBytes(const std::string& bytes) {
  size_t count = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      ++i;
      continue;
    }
    if ((c < 0x20 && c != '\t') || c == 0x7F) ++count;
  }
  return count;
}

struct BrastinTree : ::testing::Test {
  ScratchDir root;

  void SetUp() override {
    for (const char* dir : {"etc", "spool/mail", "tmp", "post"})
      std::filesystem::create_directories(root / dir);
    Define("file brastin.downLog \\spool\\down.log\r\n");
  }
  void Define(const std::string& lines) {
    WriteFile(root / "etc/NETWORK.DEF", lines);
  }
  std::string Mailbox(const std::string& user) const {
    return root / ("spool/mail/" + user + ".txt");
  }
  std::string Read(const std::string& name) const {
    return ReadFile(root / name);
  }
  bool Has(const std::string& name) const { return PathExists(root / name); }
  // Runs brastin; its standard output is the result's output, its
  // standard error is kept for Errors.
  CommandResult Run(const std::string& arguments = "") const {
    // A run that hangs is killed and fails its test.
    return RunCommand(
        "cd " + ShellQuote(root.path) +
        " && MORVANE_ROOT=" + ShellQuote(root.path) +
        " ETC='\\etc' TMP='\\tmp' POST='\\post' timeout -k 5 30 " + kBrastin +
        " " + arguments + " 2>" + ShellQuote(root / "errors.out"));
  }
  // What the last run wrote to standard error.
  std::string Errors() const { return Read("errors.out"); }
  // Runs and expects a finished run that said nothing on standard error.
  void RunOk(const std::string& arguments = "") const {
    CommandResult result = Run(arguments);
    ASSERT_EQ(0, result.exit_code) << result.output << Errors();
    ASSERT_EQ("brastin: start\nbrastin: end\n", result.output);
    ASSERT_EQ("", Errors());
  }
  // A log line of the mails DownMail writes.
  static std::string LogLine(const std::string& number,
                             const std::string& size) {
    return "94-06-15 09:03:07 mypc.mydom (fgal,lib 3," + number + ") $" + size +
           "\r\n";
  }
};

}  // namespace brastin_tests

#endif  // MORVANE_TESTS_BRASTIN_SUPPORT_H_
