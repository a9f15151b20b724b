// Test support for the capture of articles: a scratch tree with
// NETWORK.DEF, TMP, HOME and the spool's mqueue directory, a TrackerState
// set up as the tracker leaves it in a forum, display output told back one
// text per article, and the queued news mails.
#ifndef MORVANE_CONVERTER_CAPTURE_TEST_SUPPORT_H_
#define MORVANE_CONVERTER_CAPTURE_TEST_SUPPORT_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/sjis.h"
#include "common/text.h"
#include "converter/tracker.h"
#include "tests/queue_support.h"
#include "tests/support.h"

// Display output told back as one text per article, in UTF-8: the group,
// how it ended (close or delete, then " NewsGrup" when the group was
// reported; open when the input left it open; abandoned when a new article
// replaced it) and its body lines; any other line as "shown: " and the line.
inline std::vector<std::string> Articles(const std::string& output) {
  std::vector<std::string> result;
  bool open = false, in_body = false, list = false;
  std::string group;
  std::vector<std::string> body;
  auto finish = [&](const std::string& end, size_t trailer) {
    body.resize(body.size() > trailer ? body.size() - trailer : 0);
    std::string text = group + " " + end + " {";
    for (size_t i = 0; i < body.size(); ++i)
      text +=
          (i ? "|" : "") + (body[i].empty() ? "(empty)" : SjisToUtf8(body[i]));
    result.push_back(text + "}");
    open = false;
  };
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(start, end - start);
    start = end + 1;
    if (StartsWith(line, "Path: ")) {
      if (open) finish("abandoned", 0);
      open = true, in_body = false, list = false, body.clear();
    } else if (open && !in_body) {
      if (StartsWith(line, "Newsgroups: ")) group = line.substr(12);
      if (StartsWith(line, "Subject: Libraly list (")) list = true;
      in_body = line.empty();
    } else if (open && line == "------ close -------") {
      finish("close", list ? 1 : 4);
    } else if (open && line == "------ delete ------") {
      finish("delete", 1);
    } else if (open) {
      body.push_back(line);
    } else if (!result.empty() &&
               line == ProgramName() + ": NewsGrup <" + group + ">") {
      result.back() += " NewsGrup";
    } else {
      result.push_back("shown: " + SjisToUtf8(line));
    }
  }
  if (open) finish("open", 0);
  return result;
}

struct CaptureTree : ::testing::Test {
  ScratchDir root;
  TrackerState state;
  // The capture the lines are fed to.
  void (*capture)(TrackerState&, std::string_view) = nullptr;

  void SetUp() override {
    unsetenv("MORVANE_ROOT");
    setenv("ETC", (root / "etc").c_str(), 1);
    setenv("TMP", (root / "tmp").c_str(), 1);
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("USER", "taro", 1);
    MakeScratchTree(root, "etc", ScratchNetworkDef(root / "spool"));
    std::filesystem::create_directories(root / "home");
    state.CallDate = "93/12/05 09:30";
    state.WorkFileName = EnvDirectory("TMP") + "morvane.000";
    state.TopGroup = "local.";
    state.ForumTitle = "Forum"_sj;
    state.ForumCode = "fgal";
  }
  void TearDown() override {
    (void)DosClose(state.WorkFile);
    for (const char* name : {"ETC", "TMP", "HOME", "USER"}) unsetenv(name);
  }

  // Leaves the open article without a trailer, as a new call would.
  void Abandon() {
    state.ArticleOpen = state.CaptureOn = state.ArticleHasBody = false;
    state.ContinuePromptSeen = state.DateScanMode = false;
  }
  // Feeds the lines, given in UTF-8 (ASCII control bytes as they are).
  void Feed(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) capture(state, Utf8ToSjis(line));
  }
  std::vector<std::string> Shown(const std::vector<std::string>& lines) {
    state.DisplayOnly = true;
    testing::internal::CaptureStdout();
    Feed(lines);
    DosFlushOutput();
    return Articles(testing::internal::GetCapturedStdout());
  }
  // The queued news mails in the order of their sequence numbers.
  std::vector<std::string> Queue() {
    std::vector<std::string> texts;
    for (const std::string& name : QueuedTxtFiles(root))
      texts.push_back(ReadFile(name));
    return texts;
  }
};

// A call's lines run through the tracker as morvane runs them, in a child
// started as morvane, over the scratch queue tree.
struct TrackedCall : QueueTree {
  // Runs the lines; returns what the child printed. The work file as the
  // lines left it is kept beside it, since the run's end removes it.
  std::string Capture(bool display, const std::vector<std::string>& lines,
                      const std::string& call_date = "93/12/05 21:00") {
    std::filesystem::remove(root / "tmp/kept.000");
    return RunAsMorvane(0, [&] {
      TrackerState state;
      StartRun(state, display, call_date);
      for (const std::string& line : lines) TrackLine(state, Utf8ToSjis(line));
      (void)DosClose(state.WorkFile);
      std::error_code none;  // no work file was made
      std::filesystem::copy_file(DosHostPath(state.WorkFileName),
                                 root / "tmp/kept.000", none);
    });
  }
  // The work file as the lines of the last Capture left it.
  std::string WorkFile() const { return ReadFile(root / "tmp/kept.000"); }
  // The N.txt files of the queue.
  std::vector<std::string> QueuedTexts() const {
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(root / "spool/mqueue"))
      if (entry.path().extension() == ".txt")
        names.push_back(entry.path().filename().string());
    return names;
  }
};

#endif  // MORVANE_CONVERTER_CAPTURE_TEST_SUPPORT_H_
