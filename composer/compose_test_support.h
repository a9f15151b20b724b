// Test support for the composer's units: the queue tree with a compose file
// in TMP, article lines fed as the article reader takes them, the compose
// file read back as UTF-8 lines, and answers put on standard input.
#ifndef MORVANE_COMPOSER_COMPOSE_TEST_SUPPORT_H_
#define MORVANE_COMPOSER_COMPOSE_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/sjis.h"
#include "common/text.h"
#include "composer/compose.h"
#include "host/host.h"
#include "tests/queue_support.h"
#include "tests/support.h"

struct ComposeTree : QueueTree {
  ArticleState article;
  TextFile compose;

  void SetUp() override {
    QueueTree::SetUp();
    CreateWorkOrStop(compose, "\\tmp\\kelto.000");
  }

  // Feeds the lines as they stand (Shift-JIS or ISO-2022-JP bytes).
  void FeedRaw(const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
      ReadArticleLine(article, compose, line);
  }
  // Feeds lines given in UTF-8, as Shift-JIS.
  void Feed(const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
      ReadArticleLine(article, compose, Utf8ToSjis(line));
  }

  // The compose file's lines so far, in UTF-8 (the file is closed).
  std::vector<std::string> Written() {
    CloseOrStop(compose);
    const std::string bytes = ReadFile(root / "tmp/kelto.000");
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size()) {
      size_t end = bytes.find("\r\n", start);
      if (end == std::string::npos) end = bytes.size();
      lines.push_back(SjisToUtf8(bytes.substr(start, end - start)));
      start = end + 2;
    }
    return lines;
  }

  // Standard input reads the bytes from now on.
  void Answers(const std::string& bytes) {
    WriteFile(root / "answers", bytes);
    ASSERT_NE(std::freopen((root / "answers").c_str(), "r", stdin), nullptr);
  }

  std::string From() const { return "From: " + ProgramName() + "@mypc.mydom"; }
};

#endif  // MORVANE_COMPOSER_COMPOSE_TEST_SUPPORT_H_
