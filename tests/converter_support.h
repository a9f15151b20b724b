// The converter tests' scratch tree: morvane run as a process on a capture
// log, and the queue it writes (or the text it shows) read back by an
// outside reader (tests/queue_judge.py: Python's email package and codecs)
// that decodes the log's lines from code page 932 as well.
#ifndef MORVANE_TESTS_CONVERTER_SUPPORT_H_
#define MORVANE_TESTS_CONVERTER_SUPPORT_H_

#include <gtest/gtest.h>
#include <sys/time.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/sjis.h"
#include "tests/support.h"

// Each program's fixture in a namespace of its own: one test binary links
// them all.
namespace converter_tests {

inline const std::string kMorvane = MORVANE_BIN_DIR "/morvane";
inline const std::string kJudge = MORVANE_SOURCE_DIR "/tests/queue_judge.py";
inline const std::vector<std::string> kSignature = {"佐藤　健",
                                                    "  山歩きの会 会報係"};

// ---- What the outside reader reports ---------------------------------------

inline std::string Unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char next = text[++i];
    if (next == 't') {
      out += '\t';
    } else if (next == 'r') {
      out += '\r';
    } else if (next == 'n') {
      out += '\n';
    } else if (next == 'x' && i + 2 < text.size()) {
      out += static_cast<char>(
          std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += next;
    }
  }
  return out;
}

struct Header {
  std::string name, value;
};
struct BodyLine {
  std::string mode;  // how the raw line ends: "J", "B", "-" or "K"
  std::string text;
};
struct QueuedPair {
  int number = 0;
  std::vector<std::string> wrk;
  std::vector<Header> headers;
  std::vector<BodyLine> body;
  // The news article that a mail to the news user carries.
  std::vector<Header> article_headers;
  std::vector<BodyLine> article_body;
};
struct Judged {
  std::vector<std::string> lines;  // of the log or text file, decoded
  std::vector<QueuedPair> pairs;
  std::vector<std::string> errors;
};

inline Judged Judge(const std::string& arguments) {
  CommandResult run =
      RunCommand("python3 " + ShellQuote(kJudge) + " " + arguments + " 2>&1");
  Judged judged;
  if (run.exit_code != 0) judged.errors.push_back(run.output);
  size_t start = 0;
  while (start < run.output.size()) {
    size_t end = run.output.find('\n', start);
    if (end == std::string::npos) end = run.output.size();
    std::vector<std::string> fields;
    std::string_view record(run.output.data() + start, end - start);
    start = end + 1;
    for (size_t at = 0;;) {
      size_t tab = record.find('\t', at);
      fields.push_back(Unescape(record.substr(at, tab - at)));
      if (tab == std::string_view::npos) break;
      at = tab + 1;
    }
    const std::string& kind = fields[0];
    if (kind == "log" || kind == "text") {
      judged.lines.push_back(fields.at(2));
    } else if (kind == "pair") {
      judged.pairs.emplace_back().number = std::stoi(fields.at(1));
    } else if (kind == "error") {
      judged.errors.push_back(fields.at(1) + ": " + fields.at(2));
    } else if (judged.pairs.empty()) {
      judged.errors.push_back("record outside a pair: " + std::string(record));
    } else {
      QueuedPair& pair = judged.pairs.back();
      if (kind == "wrk")
        pair.wrk.push_back(fields.at(2));
      else if (kind == "header")
        pair.headers.push_back({fields.at(2), fields.at(3)});
      else if (kind == "aheader")
        pair.article_headers.push_back({fields.at(2), fields.at(3)});
      else if (kind == "body")
        pair.body.push_back({fields.at(2), fields.at(3)});
      else if (kind == "abody")
        pair.article_body.push_back({fields.at(2), fields.at(3)});
    }
  }
  return judged;
}

inline std::vector<std::string> Texts(const std::vector<BodyLine>& lines) {
  std::vector<std::string> texts;
  for (const BodyLine& line : lines) texts.push_back(line.text);
  return texts;
}

// ---- The scratch tree ------------------------------------------------------

// MORVANE_ROOT is the scratch tree: "\ETC\NETWORK.DEF", "\tmp\", the spool's
// mqueue with the sequence number 100 in it, and the signature file in HOME.
struct ConverterRun : ::testing::Test {
  ScratchDir root;
  void SetUp() override {
    ASSERT_TRUE(PathExists(kMorvane))
        << "build the morvane target before program_tests: " << kMorvane;
    MakeScratchTree(root, "ETC", ScratchNetworkDef("\\spool"));
    WriteFile(root / "spool/mqueue/sequence.seq", "100\r\n");
    std::string signature;
    for (const std::string& line : kSignature)
      signature += Utf8ToSjis(line) + "\r\n";
    WriteFile(root / "home/SIGNATUR", signature);
  }

  // Converts the log bytes as call.log, last written at the call's end.
  CommandResult Convert(const std::string& log, const std::string& options) {
    WriteFile(root / "call.log", log);
    struct tm end = {};
    end.tm_year = 95;
    end.tm_mon = 2;
    end.tm_mday = 12;
    end.tm_hour = 22 - 9;  // Japan time is UTC+9
    end.tm_min = 47;
    const timeval times[2] = {{timegm(&end), 0}, {timegm(&end), 0}};
    EXPECT_EQ(utimes((root / "call.log").c_str(), times), 0);
    return RunCommand("cd " + ShellQuote(root.path) +
                      " && env -u ETC MORVANE_ROOT=" + ShellQuote(root.path) +
                      " TMP=/tmp USER=taro HOME=/home timeout 60 " + kMorvane +
                      " -f call.log " + options + " </dev/null");
  }

  Judged JudgeQueue() {
    return Judge("--log " + ShellQuote(root / "call.log") + " " +
                 ShellQuote(root / "spool/mqueue"));
  }
  Judged JudgeText(const std::string& text) {
    WriteFile(root / "stdout.txt", text);
    return Judge("--text " + ShellQuote(root / "stdout.txt"));
  }
  std::vector<std::string> Listing(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(root / directory))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

}  // namespace converter_tests

#endif  // MORVANE_TESTS_CONVERTER_SUPPORT_H_
