// Text and file helpers.

#include "common/text.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/exit_codes.h"
#include "common/printable.h"
#include "common/sjis.h"
#include "common/stop.h"

// Byte-string helpers, message lines and file calls that either succeed or end the program. The
// search and replace helpers rest on FindText, whose positions count from 1, so callers subtract 1
// before slicing. The message lines start from ProgramName, which is worked out from the program
// path at each call; ShortProgramName also depends on whole_program_name, the one piece of state
// kept here. Failures in the OrStop calls meet in StopOnFile, which does not return, so code after
// such a call runs only on success.
std::string ZeroPad(uint32_t value, int width) {
  std::string digits = NumberText(value);
  // A zero or negative width becomes 0, and the result is then empty. Otherwise 7 at width 3 gives
  // "007", and 12345 at width 3 gives "345".
  size_t want = width > 0 ? static_cast<size_t>(width) : 0;
  if (digits.size() >= want) return digits.substr(digits.size() - want);
  return std::string(want - digits.size(), '0') + digits;
}

std::string TwoDigits(int value) {
  // The cast wraps a negative value: -1 becomes 4294967295 and comes out as "95", so callers
  // should pass 0 to 99.
  return ZeroPad(static_cast<uint32_t>(value), 2);
}

std::string NumberText(uint32_t value) { return std::to_string(value); }

size_t FindText(std::string_view text, std::string_view pattern) {
  if (text.empty() || pattern.empty()) return 0;
  size_t at = text.find(pattern);
  // Shifting by one frees 0 to mean no match: "bc" in "abcabc" is found at index 1 and reported as
  // 2.
  return at == std::string_view::npos ? 0 : at + 1;
}

bool ContainsText(std::string_view text, std::string_view pattern) {
  return FindText(text, pattern) != 0;
}

std::string DeleteFirst(std::string_view text, std::string_view pattern) {
  return ReplaceFirst(text, pattern, "");
}

std::string ReplaceFirst(std::string_view text, std::string_view pattern,
                         std::string_view replacement) {
  size_t at = FindText(text, pattern);
  // An empty pattern also gives 0, so the text comes back unchanged instead of gaining the
  // replacement at its front.
  if (at == 0) return std::string(text);
  std::string result(text.substr(0, at - 1));
  result.append(replacement);
  // Resumes just after the match. Replacing "bc" by "X" in "abcabc" has at = 2: "a" is kept, "X"
  // added, and the rest from index 3 gives "aXabc".
  result.append(text.substr(at - 1 + pattern.size()));
  return result;
}

// Unlike FindText, this gives an index from 0, with npos for no match, because 0 is a real
// position here.
size_t FindLineBreak(std::string_view text) {
  // An empty view may hold a null pointer, which must not reach memchr.
  if (text.empty()) return std::string_view::npos;
  const char* data = text.data();
  const void* cr = std::memchr(data, '\r', text.size());
  const size_t before_cr =
      cr != nullptr ? static_cast<size_t>(static_cast<const char*>(cr) - data)
                    : text.size();
  // Looking for LF only ahead of the first CR makes any hit the earlier break and saves scanning
  // the rest. For "ab\r\n" nothing is found in the first 2 bytes, so the CR's index 2 is returned.
  const void* lf = std::memchr(data, '\n', before_cr);
  if (lf != nullptr)
    return static_cast<size_t>(static_cast<const char*>(lf) - data);
  return cr != nullptr ? before_cr : std::string_view::npos;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The result is a view into line, so it lasts only as long as the bytes behind line. at must not
// exceed line.size(), or substr throws. From at = 0, " ab c" gives "ab" and leaves at on 3, ready
// for the next call.
std::string_view NextField(std::string_view line, size_t& at) {
  while (at < line.size() && IsBlank(line[at])) ++at;
  const size_t start = at;
  while (at < line.size() && !IsBlank(line[at])) ++at;
  return line.substr(start, at - start);
}

bool IsKanjiLead(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

bool IsKanjiTrail(unsigned char byte) {
  // The gap leaves out 0x7F. The range overlaps ASCII letters and "\" (0x5C), so a byte can be
  // read as a trail only when the byte before it is known to be a lead.
  return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}

bool IsKanjiLead(std::string_view text) {
  return !text.empty() && IsKanjiLead(static_cast<unsigned char>(text[0]));
}

bool IsKanjiTrail(std::string_view text) {
  return !text.empty() && IsKanjiTrail(static_cast<unsigned char>(text[0]));
}

std::string LowerAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return result;
}

std::string UpperAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return result;
}

std::string ProgramNameOf(std::string_view path) {
  std::string name = LowerAscii(path);
  std::replace(name.begin(), name.end(), '/', '\\');
  size_t colon = name.find(':');
  // The drive colon counts as a separator, so "C:TOOL.EXE" without a directory still gives "tool".
  if (colon != std::string::npos) name[colon] = '\\';
  size_t slash = name.rfind('\\');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  // Searched only after the directory is gone, so a dot in a directory name does no harm. The cut
  // is at the first dot: "a.b.exe" gives "a".
  size_t dot = name.find('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

// Taken afresh at every call, so that a child forked under another program
// path (as the tests start theirs) answers with its own name.
std::string ProgramName() { return ProgramNameOf(DosProgramPath()); }

namespace {
// Holds for the whole process: UseWholeProgramName sets it and nothing clears it, so the call must
// come before the first line that shows the short name.
bool whole_program_name = false;
}  // namespace

std::string ShortProgramName() {
  return whole_program_name ? ProgramName() : ProgramName().substr(0, 8);
}

void UseWholeProgramName() { whole_program_name = true; }

std::string EnvDirectory(const char* variable) {
  std::string value = DosGetEnv(variable);
  std::replace(value.begin(), value.end(), '/', '\\');
  // An empty value stays empty, so a file name appended to it remains a bare name. "C:/TMP"
  // becomes "C:\TMP\".
  if (!value.empty() && value.back() != '\\') value.push_back('\\');
  return value;
}

std::string ProgramLine(std::string_view text) {
  std::string line = ProgramName();
  line.append(": ");
  line.append(text);
  return line;
}

void Say(std::string_view text) { DosPrintLine(ProgramLine(text)); }

std::string UsageLine(std::string_view synopsis) {
  return "usage: " + ShortProgramName() + std::string(synopsis);
}

std::string VersionLine(std::string_view version) {
  return ShortProgramName() + " Ver:" + std::string(version) +
         " Copyright (C) 2026 the morvane developers";
}

std::string ShortLine(std::string_view text) {
  return ShortProgramName() + std::string(text);
}

void StopOnFile(std::string_view name, std::string_view suffix) {
  std::string text(name);
  text.append(suffix);
  DosPrintLine(ProgramLine(text));
  // The host path tried and the system's reason, for the user to act on.
  const std::string failure = DosLastFailure();
  // Only this second line passes through Printable, and it is left out when no failure text is
  // recorded.
  if (!failure.empty()) DosPrintErrorLine(ProgramLine(Printable(failure)));
  DosExit(kExitFile);
}

std::string WorkFileName() {
  return EnvDirectory("TMP") + ProgramName() + ".000";
}

void OpenReadOrStop(TextFile& file, std::string_view name) {
  if (DosOpenRead(file, name) != 0) StopOnFile(name, " の入力が出来ません."_sj);
}

void OpenTypedOrStop(TextFile& file, std::string_view typed) {
  if (DosOpenReadTyped(file, typed) != 0)
    StopOnFile(typed, " の入力が出来ません."_sj);
}

void OpenPrivateOrStop(TextFile& file, std::string_view name) {
  if (DosOpenReadPrivate(file, name) != 0)
    StopOnFile(name, " の入力が出来ません."_sj);
}

void CreateOrStop(TextFile& file, std::string_view name) {
  if (DosCreate(file, name) != 0) StopOnFile(name, " が書けません."_sj);
}

void CreateWorkOrStop(TextFile& file, std::string_view name) {
  // Made and noted in one step, so removed however the program ends: after
  // its work, at a stop, at a run-time error, on a signal.
  DosHoldEnd();
  if (DosCreate(file, name, CreateMode::kPrivate) != 0) {
    // Must come before StopOnFile, which never returns and so would leave the hold in place.
    DosReleaseEnd();
    StopOnFile(name, " が書けません."_sj);
  }
  // Noted only once the create has succeeded, so a name that could not be created is not put down
  // for removal.
  DosRemoveAtEnd(name);
  DosReleaseEnd();
}

void KeepWorkFile(std::string_view name) { DosKeepAtEnd(name); }

void CloseOrStop(TextFile& file) {
  if (DosClose(file) != 0)
    StopOnFile(DosFileName(file), " のクローズに失敗しました."_sj);
}

void RewindOrStop(TextFile& file) {
  // Asked before DosRewind, so that the message fits the mode the file had going in: a written
  // file reports a failed close, a read one failed input.
  const bool written = DosIsWriting(file);
  if (DosRewind(file) == 0) return;
  StopOnFile(DosFileName(file), written ? " のクローズに失敗しました."_sj
                                        : " の入力が出来ません."_sj);
}

void EraseOrStop(std::string_view name) {
  if (DosErase(name) != 0) StopOnFile(name, " の削除が出来ません."_sj);
}

int EraseQuiet(std::string_view name) { return DosErase(name); }

bool FileExists(std::string_view name) { return DosFileFound(name); }

void CopyText(std::string_view source, std::string_view target, size_t limit) {
  TextFile in, out;
  // The source is opened first, so a missing source stops the program before the target is
  // created.
  OpenReadOrStop(in, source);
  CreateOrStop(out, target);
  std::string line;
  while (DosReadLine(in, line, limit)) DosWriteLine(out, line);
  // Both are closed whichever fails first; either failing fails the copy.
  const bool in_closed = DosClose(in) == 0;
  const bool out_closed = DosClose(out) == 0;
  if (!in_closed || !out_closed) DosRunError(kRunErrorWrite);
}

std::string DosErrorText(int code) {
  switch (code) {
    case kDosFileNotFound:
      return std::string("ファイルが見つからない."_sj);
    case kDosPathNotFound:
      return std::string("パスが見つからない."_sj);
    case kDosAccessDenied:
      return std::string("アクセスできない."_sj);
    case kDosInvalidHandle:
      return std::string("無効なハンドル."_sj);
    case kDosNotEnoughMemory:
      return std::string("メモリ不足."_sj);
    case kDosBadEnvironment:
      return std::string("無効な環境."_sj);
    case kDosBadFormat:
      return std::string("無効な書式."_sj);
    case kDosNoMoreFiles:
      return std::string("これ以上ファイルはない."_sj);
    default:
      return std::string();
  }
}
