// NETWORK.DEF lookups and the settings of the package.

#include "common/config.h"

#include <algorithm>
#include <vector>

#include "common/exit_codes.h"
#include "common/numbers.h"
#include "common/printable.h"
#include "common/sjis.h"
#include "common/stop.h"
#include "common/text.h"

namespace {

// The help text on standard output, then on standard error the host paths
// searched, each with why it was not taken.
[[noreturn]] void StopWithoutConfig(const std::vector<std::string>& searched) {
  static constexpr std::string_view kHelp[] = {
      ": NETWORK.DEF の所在が確認出来ません."_sj,
      ": 以下に示すディレクトリに作成して下さい."_sj,
      ":",
      ": 環境変数 ETC の定義がされていない場合は,カレントドライヴを参照します."_sj,
      ":",
      ":  ex. 環境変数 ETC が以下の場合"_sj,
      ":      ETC=C:\\TEST\\ または ETC=C:\\TEST"_sj,
      ":      1: C:\\TEST\\NETWORK.DEF",
      ":",
      ":  ex. カレントドライヴ : B"_sj,
      ":      環境変数 ETC の定義なし"_sj,
      ":      1: B:\\ETC\\NETWORK.DEF",
      ":      2: B:\\NETWORK.DEF",
  };
  // The help lines begin with ":" so that the program's name, put in front, gives "name: ..." on
  // each.
  std::string name = ShortProgramName();
  for (std::string_view line : kHelp) DosPrintLine(name + std::string(line));
  for (const std::string& place : searched)
    DosPrintErrorLine(ProgramLine(Printable(place)));
  DosExit(kExitFile);
}

// A non-empty fallback makes the result non-empty, which the callers that look at value.back()
// rely on.
std::string WithDefault(std::string value, std::string_view fallback) {
  return value.empty() ? std::string(fallback) : value;
}

}  // namespace

namespace {

// FindConfigFile, and the stamp of the file found.
std::string LocateConfigFile(DosFileStamp& stamp) {
  std::string etc = EnvDirectory("ETC");
  // The file name is appended without a separator, so EnvDirectory has to hand back the directory
  // with its closing backslash.
  std::string candidate =
      etc.empty() ? std::string("\\ETC\\NETWORK.DEF") : etc + "NETWORK.DEF";
  if (DosFileFound(candidate, &stamp)) return candidate;
  // The failure is fetched before the second probe, so each entry in the list tells of its own
  // place.
  std::vector<std::string> searched = {DosLastFailure()};
  if (DosFileFound("\\NETWORK.DEF", &stamp)) return "\\NETWORK.DEF";
  searched.push_back(DosLastFailure());
  StopWithoutConfig(searched);
}

}  // namespace

// Probes the disk on each call and leaves the kept copy alone; it does not return when neither
// place has the file.
std::string FindConfigFile() {
  DosFileStamp stamp;
  return LocateConfigFile(stamp);
}

// Only a "#" in the first column makes a comment line, and then fields keeps its old contents.
// Otherwise all three fields are set: "define brastin.MaxdownSize 40000000" gives "define",
// "brastin.MaxdownSize" and "40000000". A line that starts with a blank gets an empty keyword, so
// no lookup by keyword finds it.
bool SplitConfigLine(std::string_view line, ConfigLine& fields) {
  if (!line.empty() && line[0] == '#') return false;
  size_t first_blank = 0;
  while (first_blank < line.size() && !IsBlank(line[first_blank]))
    ++first_blank;
  fields.keyword = std::string(line.substr(0, first_blank));
  size_t at = first_blank;
  fields.key = std::string(NextField(line, at));
  fields.value = std::string(NextField(line, at));
  return true;
}

namespace {

// The lines of NETWORK.DEF as last read. The file is located once and read
// again only when its stamp shows it changed: the stamp is checked at every
// lookup, or, once the program takes settings by item, at the first lookup
// of each item.
struct ConfigCopy {
  bool loaded = false;
  std::string etc;  // the ETC it was located by
  std::string path;
  DosFileStamp stamp;
  std::vector<ConfigLine> lines;
};
ConfigCopy copy;
// Set by StartItemSettings and never cleared; until then every lookup checks the stamp.
bool by_item = false;
bool checked_for_item = false;

// The reference is to the kept copy itself, whose lines are replaced when a later call reads the
// file again.
const std::vector<ConfigLine>& CurrentConfigLines() {
  // Neither ETC nor the stamp is looked at here, so all settings of one item come from the same
  // reading of the file.
  if (copy.loaded && by_item && checked_for_item) return copy.lines;
  checked_for_item = true;
  DosFileStamp stamp;
  const std::string etc = EnvDirectory("ETC");
  if (copy.loaded && etc == copy.etc && DosStampOf(copy.path, stamp) &&
      stamp == copy.stamp)
    return copy.lines;
  std::string path = LocateConfigFile(stamp);
  // Reached when, say, ETC has changed but still leads to the same unchanged file: noting the new
  // ETC is enough for the next quick check to succeed.
  if (copy.loaded && path == copy.path && stamp == copy.stamp) {
    copy.etc = etc;
    return copy.lines;
  }
  TextFile file;
  OpenReadOrStop(file, path);
  copy.lines.clear();
  std::string line;
  ConfigLine fields;
  while (DosReadLine(file, line))
    if (SplitConfigLine(line, fields)) copy.lines.push_back(fields);
  CloseOrStop(file);
  copy.etc = etc;
  copy.path = path;
  // This stamp was taken before the file was opened, so a change made during the reading differs
  // from it and causes a new reading at the next check.
  copy.stamp = stamp;
  copy.loaded = true;
  return copy.lines;
}

}  // namespace

// To be called at the start of each item; without it the lookups stay with the lines checked for
// the item before.
void StartItemSettings() {
  by_item = true;
  checked_for_item = false;
}

// The keyword must match exactly, but key may be just a part of the line's key, and the first such
// line in the file wins even if its value is empty. No match gives an empty string.
std::string ConfigValue(std::string_view keyword, std::string_view key) {
  std::string value;
  for (const ConfigLine& fields : CurrentConfigLines()) {
    if (fields.keyword == keyword && ContainsText(fields.key, key)) {
      value = fields.value;
      break;
    }
  }
  std::replace(value.begin(), value.end(), '/', '\\');
  // "C:/spool/" comes out as "C:\spool", and a lone "\" as an empty string, for which callers then
  // take their default.
  if (!value.empty() && value.back() == '\\') value.pop_back();
  return value;
}

std::string TopGroupSetting() {
  std::string value =
      WithDefault(ConfigValue("define", "morvane.topGroup"), "local.");
  // "local" and "local." both give "local.", so a group name can be appended directly.
  if (value.back() != '.') value.push_back('.');
  return value;
}

std::string NewsUserSetting() {
  std::string value = ConfigValue("define", "Velmoran.newsUser");
  if (value.empty()) value = ConfigValue("file", "tarquel.newsfile");
  return WithDefault(value, "rnews");
}

std::string SpoolDirSetting() {
  return WithDefault(ConfigValue("directory", "SpoolDir"), "\\spool");
}

std::string HostnameSetting() { return ConfigValue("define", "Hostname"); }

std::string DomainnameSetting() { return ConfigValue("define", "Domainname"); }

std::string DownUserSetting() {
  return WithDefault(ConfigValue("file", "kelto.DownUserfile"), "kelgo");
}

std::string UpUserSetting() {
  return WithDefault(ConfigValue("file", "kelto.UpUserfile"), "kelpa");
}

std::string TelFileSetting() { return ConfigValue("file", "sorvidet.telfile"); }

std::string DownLogSetting() {
  return WithDefault(ConfigValue("file", "brastin.downLog"), "nul");
}

int32_t MaxDownSizeSetting() {
  return TextToInt32(
      WithDefault(ConfigValue("define", "brastin.MaxdownSize"), "150000"));
}

std::string BrastinSpoolSetting() {
  std::string value =
      WithDefault(ConfigValue("directory", "brastin.SpoolDir"), "\\");
  // ConfigValue has taken off a closing backslash, so it is put back here; the default "\" already
  // ends in one.
  if (value.back() != '\\') value.push_back('\\');
  return value;
}

std::string SendmailSetting() {
  return WithDefault(ConfigValue("file", "deliver.sendmail"),
                     "\\usr\\sbin\\sendmail");
}

std::string RnewsSetting() {
  return WithDefault(ConfigValue("file", "deliver.rnews"), "\\usr\\bin\\rnews");
}

std::string RequestMailSetting() {
  return ConfigValue("define", "deliver.requestMail");
}

// Lower-cased, so the setting may be written in either case; empty when it is not set.
std::string BatchSetting() {
  return LowerAscii(ConfigValue("define", "deliver.batch"));
}

std::string NewsWaySetting() {
  // Its name is part of deliver.newsServer's: the whole name is looked for.
  for (const ConfigLine& fields : CurrentConfigLines())
    if (fields.keyword == "define" && fields.key == "deliver.news")
      return LowerAscii(fields.value);
  return "";
}

std::string NewsServerSetting() {
  return WithDefault(ConfigValue("define", "deliver.newsServer"), "localhost");
}

int32_t TimeLimitSetting() {
  int32_t seconds = TextToInt32(ConfigValue("define", "deliver.timeLimit"));
  // Zero or a negative number does not switch the limit off but gives 120.
  return seconds > 0 ? seconds : 120;
}

std::string LocalMailDomain() {
  return HostnameSetting() + "." + DomainnameSetting();
}

std::string ProgramAddress() { return ProgramName() + "@" + LocalMailDomain(); }

// Gives an empty string, not half an address, when the host or domain name is not set; callers
// have to expect that.
std::string LocalAddress() {
  std::string user = WithDefault(DosGetEnv("USER"), "postmaster");
  std::string host = HostnameSetting();
  std::string domain = DomainnameSetting();
  if (host.empty() || domain.empty()) return "";
  return user + "@" + host + "." + domain;
}
