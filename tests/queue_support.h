// Test support for the queue: a scratch tree with NETWORK.DEF, TMP and the
// spool's mqueue directory, messages written from UTF-8 text, and queued
// files read back by an outside mail parser (tests/mailparse.py).
#ifndef MORVANE_TESTS_QUEUE_SUPPORT_H_
#define MORVANE_TESTS_QUEUE_SUPPORT_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/queue.h"
#include "common/sjis.h"
#include "host/host.h"
#include "tests/support.h"

// MORVANE_ROOT is the scratch tree: "\etc\NETWORK.DEF", "\tmp\" and
// "\spool\mqueue\" (the default SpoolDir). USER is "taro".
struct QueueTree : ::testing::Test {
  ScratchDir root;

  void SetUp() override {
    SettleSequence();  // the numbers of an earlier tree are let go
    setenv("MORVANE_ROOT", root.path.c_str(), 1);
    setenv("ETC", "\\etc", 1);
    setenv("TMP", "\\tmp", 1);
    setenv("USER", "taro", 1);
    unsetenv("HOME");
    MakeScratchTree(root, "etc", ScratchNetworkDef());
  }
  void TearDown() override {
    SettleSequence();
    for (const char* name : {"MORVANE_ROOT", "ETC", "TMP", "USER", "HOME"})
      unsetenv(name);
  }

  void Define(const std::string& lines) {
    WriteFile(root / "etc/NETWORK.DEF", lines);
  }
  std::string Queue(const std::string& name) const {
    return root / ("spool/mqueue/" + name);
  }
  // A new run finds the sequence file holding text.
  void SetSequence(const std::string& text) {
    SettleSequence();
    WriteFile(Queue("sequence.seq"), text);
  }
  // The sequence file as the run leaves it at its end.
  std::string SequenceAtEnd() {
    SettleSequence();
    return ReadFile(Queue("sequence.seq"));
  }
  // The queue's file names, sorted, sequence.seq included.
  std::string QueueListing() const {
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(root / "spool/mqueue"))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string listing;
    for (const std::string& name : names) listing += name + " ";
    return listing;
  }

  // Writes "\in.txt" from UTF-8 text: Shift-JIS bytes, each "\n" a CR LF.
  // Returns its DOS name.
  std::string Message(const std::string& utf8) {
    std::string bytes;
    for (char c : Utf8ToSjis(utf8)) {
      if (c == '\n')
        bytes += "\r\n";
      else
        bytes += c;
    }
    WriteFile(root / "in.txt", bytes);
    return "\\in.txt";
  }

  // The queued file as the outside parser reads it.
  std::string Parsed(const std::string& name, bool news = false) const {
    const std::string command =
        "python3 " + ShellQuote(MORVANE_SOURCE_DIR "/tests/mailparse.py") +
        (news ? " --news " : " ") + ShellQuote(Queue(name));
    CommandResult result = RunCommand(command);
    EXPECT_EQ(result.exit_code, 0) << command;
    return result.output;
  }

  // Runs body in a child process started as "C:\NET\MORVANE.EXE" (the
  // program name is then "morvane") that exits with code 0 when body
  // returns; expects the exit code and returns what the child printed.
  template <typename Body>
  std::string RunAsMorvane(int code, Body body) {
    const std::string out = root / "stdout.txt";
    std::fflush(stdout);
    EXPECT_EXIT(RunChild(out, body), ::testing::ExitedWithCode(code), "");
    return ReadFile(out);
  }
  // Standard error of the last RunAsMorvane.
  std::string Errors() const { return ReadFile(root / "stderr.txt"); }
  template <typename Body>
  static void RunChild(const std::string& out, Body& body) {
    if (std::freopen(out.c_str(), "w", stdout) == nullptr) std::abort();
    // What it says on standard error: Errors() reads it back.
    const std::string err = out.substr(0, out.rfind('/')) + "/stderr.txt";
    if (std::freopen(err.c_str(), "w", stderr) == nullptr) std::abort();
    static char program[] = "C:\\NET\\MORVANE.EXE";
    char* argv[] = {program, nullptr};
    DosStart(1, argv);
    body();
    DosExit(0);
  }
};

#endif  // MORVANE_TESTS_QUEUE_SUPPORT_H_
