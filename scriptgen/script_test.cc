// The download log's reading: request keys, whole-field matching, logged
// sizes, and the one reading of the log giving what a reading per request
// gives.
#include "scriptgen/script.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/support.h"

namespace {

TEST(RequestKey, UpToTheThirdComma) {
  struct Case {
    const char* text;
    const char* key;
  } cases[] = {
      {"fgal,lib 3,12", "fgal,lib 3,12"},
      {"fgal,lib 3,12,FILE.LZH", "fgal,lib 3,12"},
      {"fgal,lib 3,12,A,B", "fgal,lib 3,12"},
      {"fgal,lib 3", "fgal,lib 3"},
      {",,,", ",,"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.key, RequestKey(c.text)) << c.text;
}

TEST(LogLineNamesKey, WholeFields) {
  const std::string line = "94-06-15 09:03:07 mypc.mydom (fgal,lib 3,123) $1";
  struct Case {
    const char* key;
    bool names;
  } cases[] = {
      {"fgal,lib 3,123", true},   {"fgal,lib 3,12", false},
      {"fgal,lib 3", true},       {"gal,lib 3,123", true},
      {"fgal,lib 3,1234", false}, {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.names, LogLineNamesKey(line, c.key)) << c.key;
  EXPECT_TRUE(LogLineNamesKey("x (fgal,lib 3,12,A.LZH) $1", "fgal,lib 3,12"));
  // A later occurrence counts when the first is not a whole field.
  EXPECT_TRUE(LogLineNamesKey("a,b1 a,b)", "a,b"));
}

TEST(LoggedSize, DigitsAfterTheDollar) {
  struct Case {
    const char* line;
    int32_t size;
  } cases[] = {
      {"x (a) $0012345", 12345},
      {"x (a) $0000000", 0},
      {"x (a) $00123 5", 0},
      {"x (a) $0012a45", 0},
      {"x (a) $", 0},
      {"x (a) $2147483647", 2147483647},
      {"x (a) $2147483648", 0},
      {"x (a) $-5", 0},
      {"12345", 12345},
      {"$12$34", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.size, LoggedSize(c.line)) << c.line;
}

// Logs and lists drawn from a few keys, sizes of all kinds and noise
// bytes: every request line gets the same answer both ways.
TEST(IndexDownloadLog, GivesWhatTheReadingPerRequestGives) {
  ScratchDir dir;
  std::mt19937 random(7);
  const char* texts[] = {"a,lib 1,1",  "a,lib 1,12", "a,lib 1,123",
                         "a,lib 1",    "b,lib 2,1",  "a,lib 1,1,X.LZH",
                         "(a,lib 1,1", ",",          ""};
  const char* sizes[] = {"$0000000", "$0000010",     "$0001000", "$12 4",
                         "",         "$99999999999", "$"};
  for (int round = 0; round < 50; ++round) {
    std::string log, list;
    for (int i = 0; i < 20; ++i) {
      log += std::string("d f (") + texts[random() % 9] + ")" + " " +
             sizes[random() % 7] + (random() % 5 ? "" : ")a,lib 1,1,") + "\r\n";
      if (i % 2) list += std::string("Down: ") + texts[random() % 9] + "\r\n";
    }
    list += "Down\r\n\r\n";
    WriteFile(dir / "log", log);
    WriteFile(dir / "list", list);
    LogIndex index = IndexDownloadLog(dir / "log", dir / "list");
    size_t at = 0;
    while (at < list.size()) {
      size_t end = list.find("\r\n", at);
      std::string line = list.substr(at, end - at);
      at = end + 2;
      RequestCheck once = LookUpRequest(index, line);
      RequestCheck each = IsNewRequest(dir / "log", line);
      EXPECT_EQ(each.is_new, once.is_new) << line << "\n" << log;
      EXPECT_EQ(each.size, once.size) << line << "\n" << log;
    }
  }
  // A log that cannot be read: every request new, size 0.
  RequestCheck missing = IsNewRequest(dir / "none", "Down: a,lib 1,1");
  EXPECT_TRUE(missing.is_new);
  EXPECT_EQ(0, missing.size);
  LogIndex none = IndexDownloadLog(dir / "none", dir / "list");
  EXPECT_TRUE(LookUpRequest(none, "Down: a,lib 1,1").is_new);
}

}  // namespace
