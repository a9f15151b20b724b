/*
 * Runs ReadOptions over one small table in each of the three styles. Read builds an argument
 * vector, lets the options set local variables and tells the outcome as a short string. The first
 * test compares these strings for command lines that are accepted. The second covers those that
 * end the program, where the output and the exit code are checked in a child process.
 */
#include "common/options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/exit_codes.h"

namespace {

// What a table of the options "f" (a value, needed with needed set), "d"
// and "x" (which clears d) took from the arguments, told back as
// "d f=value [operand]".
std::string Read(OptionStyle style, std::vector<std::string> args,
                 bool needed = false) {
  std::vector<char*> argv;
  // argv wants writable characters, so this is an array and not a literal. ReadOptions starts at
  // index 1 and never looks at it.
  static char program[] = "prog";
  argv.push_back(program);
  // The pointers lead into the strings of args, which must not change until ReadOptions is done.
  for (std::string& arg : args) argv.push_back(arg.data());
  bool f = false, d = false;
  // "(none)" would show up in the told text if -f were noted without its value being stored.
  std::string value = "(none)", operand;
  // "d" and "x" share one variable, so the result shows which of them came last.
  const OptionRow rows[] = {
      {.letter = 'f', .flag = &f, .value = &value, .needed = needed},
      {.letter = 'd', .flag = &d, .needed = needed},
      {.letter = 'x', .flag = &d, .flag_value = false},
  };
  ReadOptions({.style = style,
               .version = "9.9",
               .synopsis = " [-f F] [-d]",
               .rows = rows,
               .operand = &operand},
              static_cast<int>(argv.size()), argv.data());
  std::string told = d ? "d" : "-";
  if (f) told += " f=" + value;
  if (!operand.empty()) told += " [" + operand + "]";
  return told;
}

TEST(ReadOptionsTest, Cases) {
  // In "-d -x /dx" d is set, cleared and set again, the last "x" being ignored. In "-f -f c" the
  // second -f is first a value; visited again as an option, it takes "c".
  const struct {
    OptionStyle style;
    std::vector<std::string> args;
    const char* told;
  } cases[] = {
      {OptionStyle::kDos, {}, "-"},
      {OptionStyle::kDos, {"file", "x"}, "-"},                // not options
      {OptionStyle::kDos, {"-d", "-x", "/dx"}, "d"},          // in order
      {OptionStyle::kDos, {"-f", "name", "-d"}, "d f=name"},  // value as text
      {OptionStyle::kDos, {"-f", "-d"}, "d f=-d"},            // visited again
      {OptionStyle::kDos, {"-f", "/home/u/x.log"}, "- f=/home/u/x.log"},
      {OptionStyle::kDos, {"/f", "/d"}, "- f=/d"},  // "/d" as a value: a path
      {OptionStyle::kDos, {"-f", "a", "-f", "b"}, "- f=b"},  // later wins
      {OptionStyle::kDos, {"-f", "-f", "c"}, "- f=c"},
      {OptionStyle::kHost, {"-f", "-d", "in"}, "- f=-d [in]"},  // taken whole
      {OptionStyle::kHost, {"-f", "a", "-f"}, "- f=a"},  // no value: no change
      {OptionStyle::kHost, {"a", "/d", "-"}, "- [-]"},   // the last operand
      {OptionStyle::kHost, {"-dq", "-x"}, "-"},  // the second byte alone
      {OptionStyle::kOwn, {}, "-"},
      {OptionStyle::kOwn, {"-d", "-f", "-x"}, "d f=-x"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += arg + " ";
    EXPECT_EQ(Read(c.style, c.args), c.told) << shown;
  }
  // Both "f" and "d" are needed rows here, and one of them is enough for a run.
  EXPECT_EQ(Read(OptionStyle::kDos, {"-d"}, true), "d");
}

// The stops: what the command line makes the program say and its exit code.
TEST(ReadOptionsTest, Stops) {
  // The program name is left open in these patterns because the table does not carry it; the
  // version and the synopsis must be the table's own.
  const char kVersion[] = "^[a-z_]* Ver:9\\.9 Copyright .*\n$";
  const char kUsage[] = "^usage: [a-z_]* \\[-f F\\] \\[-d\\]\n$";
  // A pattern without "^" may match anywhere in the output. "-f x /version -Q" stops at the
  // version line because its second byte is "v" and "-Q" is never reached; "-Q -v" stops at the
  // usage line for the same reason. In kOwn style "-v" does not save a command line with a bad
  // argument after it.
  const struct {
    OptionStyle style;
    std::vector<std::string> args;
    bool needed;
    const char* said;
    int code;
  } errors[] = {
      {OptionStyle::kDos, {"-v"}, false, kVersion, kExitOk},
      {OptionStyle::kDos,
       {"-f", "x", "/version", "-Q"},
       false,
       kVersion,
       kExitOk},
      {OptionStyle::kDos, {"-Q", "-v"}, false, kUsage, kExitOk},
      {OptionStyle::kDos, {"-"}, false, kUsage, kExitOk},
      {OptionStyle::kDos, {"-?"}, false, kUsage, kExitOk},
      {OptionStyle::kDos, {"x"}, true, kUsage, kExitOk},  // none needed given
      {OptionStyle::kDos, {"-f"}, true, "^[a-z_]*: -f parameter", kExitOk},
      {OptionStyle::kDos, {"-f", "a", "-f"}, false, ": -f parameter", kExitOk},
      {OptionStyle::kHost, {"in", "-vx"}, false, kVersion, kExitOk},
      {OptionStyle::kHost, {"-y", "-v"}, false, kUsage, kExitOk},
      {OptionStyle::kOwn, {"-v", "-?"}, false, kVersion, kExitOk},
      {OptionStyle::kOwn, {"-?"}, false, kUsage, kExitOk},
      {OptionStyle::kOwn,
       {"-v", "x\x1b"},
       false,
       "^[a-z_]*: takes no argument: x\\?\nusage: ",
       kExitUsage},
      {OptionStyle::kOwn,
       {"-dx"},
       false,
       ": unknown option -dx\nusage: ",
       kExitUsage},
      {OptionStyle::kOwn,
       {"/d"},
       false,
       ": takes no argument: /d\n",
       kExitUsage},
      {OptionStyle::kOwn, {"-f"}, false, ": -f needs a value\n", kExitUsage},
  };
  for (const auto& c : errors) {
    std::string shown;
    for (const std::string& arg : c.args) shown += arg + " ";
    // The death test looks at standard error only, so standard output is joined to it first, for
    // the version and usage lines. Exit code 99 is one no case expects: it shows that Read came
    // back instead of stopping.
    EXPECT_EXIT(
        {
          dup2(2, 1);
          (void)Read(c.style, c.args, c.needed);
          _exit(99);
        },
        ::testing::ExitedWithCode(c.code), c.said)
        << shown;
  }
}

}  // namespace
