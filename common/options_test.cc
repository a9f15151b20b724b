#include "common/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Scans the arguments as a program with options "f" (a value) and any other
// letter (none) would; tells back each option as "letter" or "letter=value".
std::string Scanned(std::vector<std::string> args) {
  std::vector<char*> argv;
  static char program[] = "prog";
  argv.push_back(program);
  for (std::string& arg : args) argv.push_back(arg.data());
  OptionScan scan{static_cast<int>(argv.size()), argv.data()};
  std::string told;
  char letter;
  while (NextOption(scan, letter)) {
    if (!told.empty()) told += " ";
    told += letter == '\0' ? std::string("(none)") : std::string(1, letter);
    if (letter == 'f') told += "=" + OptionValue(scan);
  }
  return told;
}

TEST(OptionScanTest, Cases) {
  const struct {
    std::vector<std::string> args;
    const char* told;
  } cases[] = {
      {{}, ""},
      {{"file", "x"}, ""},                        // not options
      {{"-d", "/v", "-dx"}, "d v d"},             // "-" or "/", second byte
      {{"-"}, "(none)"},                          // no letter
      {{"-f", "name", "-d"}, "f=name d"},         // value skipped as text
      {{"-f"}, "f="},                             // value missing
      {{"-f", "-d"}, "f=-d d"},                   // value visited again
      {{"-f", "/home/u/x.log", "-d"}, "f=/home/u/x.log d"},  // a host path
      {{"-f", "a", "-f", "b"}, "f=a f=b"},        // later wins, in order
      {{"-f", "-f", "c"}, "f=-f f=c"},
      {{"/f", "/v"}, "f=/v"},                     // "/v" as a value is a path
  };
  for (const auto& c : cases) EXPECT_EQ(c.told, Scanned(c.args));
}

}  // namespace
