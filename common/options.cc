// The command-line reader and its stops.

#include "common/options.h"

#include <vector>

#include "common/exit_codes.h"
#include "common/printable.h"
#include "common/sjis.h"
#include "common/stop.h"
#include "common/text.h"
#include "host/host.h"

namespace {

// The index of the letter's row; -1 when the table has none.
int RowOf(const OptionTable& table, char letter) {
  // If two rows had the same letter, the first would be taken.
  for (size_t i = 0; i < table.rows.size(); ++i)
    if (table.rows[i].letter == letter) return static_cast<int>(i);
  return -1;
}

void SetFlag(const OptionRow& row) {
  // flag_value may be false, so one option can clear what another sets.
  if (row.flag != nullptr) *row.flag = row.flag_value;
}

[[noreturn]] void StopWithVersion(const OptionTable& table) {
  Stop(VersionLine(table.version), kExitOk);
}

[[noreturn]] void StopWithUsage(const OptionTable& table) {
  Stop(UsageLine(table.synopsis), kExitOk);
}

// Says what is wrong with the command line, then the usage line, on
// standard error.
[[noreturn]] void RefuseCommandLine(const OptionTable& table,
                                    std::string_view why) {
  StopOnError(ProgramLine(why) + "\n" + UsageLine(table.synopsis), kExitUsage);
}

void ReadDos(const OptionTable& table, int argc, char** argv) {
  // Kept by row and not read from the flags, since rows can share a flag or clear it.
  std::vector<bool> given(table.rows.size());
  // 0 is the program name, which the scan never visits, so it means no value yet.
  int value_at = 0;  // the argument last taken as a value
  for (int at = 1; at < argc; ++at) {
    const std::string_view arg = argv[at];
    if (arg.empty() || (arg[0] != '-' && arg[0] != '/')) continue;
    // Only "/" is exempt: in "-f /d" the "/d" is just the value, while in "-f -d" the "-d" is the
    // value and then an option too.
    if (at == value_at && arg[0] == '/') continue;  // a path, as a value
    const char letter = arg.size() > 1 ? arg[1] : '\0';
    // Tested before the table, so no row can take "v" over.
    if (letter == 'v') StopWithVersion(table);
    const int index = RowOf(table, letter);
    if (index < 0) StopWithUsage(table);
    const OptionRow& row = table.rows[static_cast<size_t>(index)];
    given[static_cast<size_t>(index)] = true;
    SetFlag(row);
    if (row.value != nullptr) {
      // A missing value is stored as empty and reported after the scan, so that a version or usage
      // stop further on comes first. It also replaces an earlier value: "-f a -f" ends as missing.
      value_at = at + 1;
      *row.value = value_at < argc ? argv[value_at] : "";
    }
  }
  bool needed = false, run = false;
  for (size_t i = 0; i < table.rows.size(); ++i) {
    needed |= table.rows[i].needed;
    run |= table.rows[i].needed && given[i];
  }
  // Comes before the test for values: a needed option without its value counts as given and gets
  // the parameter line, not the usage line.
  if (needed && !run) StopWithUsage(table);
  for (size_t i = 0; i < table.rows.size(); ++i) {
    const OptionRow& row = table.rows[i];
    // The order is that of the table, not of the command line. An empty argument given as a value
    // is reported like a missing one.
    if (given[i] && row.value != nullptr && row.value->empty())
      Stop(ShortLine(": -" + std::string(1, row.letter) +
                     std::string(" parameterを指定して下さい."_sj)),
           kExitOk);
  }
}

void ReadHost(const OptionTable& table, int argc, char** argv) {
  for (int at = 1; at < argc; ++at) {
    const std::string_view arg = argv[at];
    // A lone "-" is too short for an option and so becomes the operand.
    if (arg.size() < 2 || arg[0] != '-') {
      if (table.operand != nullptr) *table.operand = arg;
      continue;
    }
    if (arg[1] == 'v') StopWithVersion(table);
    const int index = RowOf(table, arg[1]);
    if (index < 0) StopWithUsage(table);
    const OptionRow& row = table.rows[static_cast<size_t>(index)];
    SetFlag(row);
    // The step past the value keeps it from being read as an option. When there is none, the flag
    // is set all the same and the old value stays.
    if (row.value != nullptr && ++at < argc) *row.value = argv[at];
  }
}

void ReadOwn(const OptionTable& table, int argc, char** argv) {
  // Both are only noted during the scan, so a bad argument after "-v" is still refused with exit
  // code 2.
  bool version = false, usage = false;
  for (int at = 1; at < argc; ++at) {
    const std::string_view arg = argv[at];
    // The length must be exactly two, so "-dx" finds no row and is refused as unknown.
    const int index =
        arg.size() == 2 && arg[0] == '-' ? RowOf(table, arg[1]) : -1;
    if (arg == "-v") {
      version = true;
    } else if (arg == "-?") {
      usage = true;
    } else if (index >= 0) {
      const OptionRow& row = table.rows[static_cast<size_t>(index)];
      SetFlag(row);
      if (row.value == nullptr) continue;
      // at has moved on to the value, but arg still names the option for the message.
      if (++at == argc)
        RefuseCommandLine(table, std::string(arg) + " needs a value");
      *row.value = argv[at];
    } else if (!arg.empty() && arg[0] == '-') {
      // The argument goes to the terminal, so its control bytes are masked first.
      RefuseCommandLine(table, "unknown option " + Printable(arg));
    } else {
      RefuseCommandLine(table, "takes no argument: " + Printable(arg));
    }
  }
  if (version) StopWithVersion(table);
  if (usage) StopWithUsage(table);
}

}  // namespace

void ReadOptions(const OptionTable& table, int argc, char** argv) {
  switch (table.style) {
    case OptionStyle::kDos:
      ReadDos(table, argc, argv);
      break;
    case OptionStyle::kHost:
      ReadHost(table, argc, argv);
      break;
    case OptionStyle::kOwn:
      ReadOwn(table, argc, argv);
      break;
  }
}
