// The console services of host.h: standard output, the user's answers from
// standard input, the progress line on standard error, and the UTF-8
// console rule of console.h. It rests on nothing of the host but the
// environment and the code-page conversion.

#include "host/console.h"

#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "host/cp932.h"
#include "host/host.h"
#include "host/posix.h"

namespace host_detail {

ConsoleSetting ConsoleSettingOf(std::string_view value) {
  std::string lower(value);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  if (lower == "sjis") return ConsoleSetting::kSjis;
  if (lower == "utf8") return ConsoleSetting::kUtf8;
  return ConsoleSetting::kAuto;
}

bool CodesetIsUtf8(std::string_view codeset) {
  std::string bare;
  for (char c : codeset) {
    if (c == '-' || c == '_') continue;
    bare += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
  return bare == "utf8";
}

bool ConsoleIsUtf8(ConsoleSetting setting, bool output_is_terminal,
                   std::string_view codeset) {
  switch (setting) {
    case ConsoleSetting::kSjis:
      return false;
    case ConsoleSetting::kUtf8:
      return true;
    case ConsoleSetting::kAuto:
      break;
  }
  return output_is_terminal && CodesetIsUtf8(codeset);
}

bool InputIsUtf8(ConsoleSetting setting, bool console_is_utf8,
                 bool input_is_terminal) {
  if (!console_is_utf8) return false;
  return setting == ConsoleSetting::kUtf8 || input_is_terminal;
}

std::string LocaleCodeset() {
  std::string codeset;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    codeset = nl_langinfo(CODESET);
  } else {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* value = std::getenv(name);
      if (value == nullptr || *value == '\0') continue;
      std::string_view locale = value;
      const size_t dot = locale.find('.');
      if (dot != std::string_view::npos) {
        locale = locale.substr(dot + 1);
        codeset = std::string(locale.substr(0, locale.find('@')));
      }
      break;
    }
  }
  std::setlocale(LC_CTYPE, "C");
  return codeset;
}

}  // namespace host_detail

using host_detail::ConsoleSetting;

namespace {

struct Console {
  ConsoleSetting setting = ConsoleSetting::kAuto;
  bool utf8 = false;
  bool names_utf8 = false;    // file names on the host are UTF-8
  unsigned char pending = 0;  // a lead byte printed without its trail byte
  std::string converted;      // the UTF-8 of one print, kept for the next
};

Console console;

// An answer typed in UTF-8 is read up to this many bytes: four bytes of
// UTF-8 give at least one byte of Shift-JIS, so the answer's first 255
// bytes are whole after the conversion.
constexpr size_t kUtf8Answer = 4 * kShortText;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

void Write(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

void Print(std::string_view bytes) {
  if (!console.utf8) {
    Write(bytes);
    return;
  }
  console.converted.clear();
  AppendSjisAsUtf8(bytes, console.pending, console.converted);
  Write(console.converted);
}

// A lead byte that no trail byte can follow any more is shown as U+FFFD.
void EndPending() {
  if (console.pending == 0) return;
  console.pending = 0;
  Write(kReplacement);
}

// An LF that follows the CR that ended the last answer on standard input is
// part of that line end: it is skipped when the next answer begins.
bool skip_lf = false;

}  // namespace

void host_detail::StartConsole() {
  console.setting = ConsoleSettingOf(DosGetEnv("MORVANE_CONSOLE"));
  const bool terminal = isatty(STDOUT_FILENO) == 1;
  const std::string codeset = LocaleCodeset();
  console.utf8 = ConsoleIsUtf8(console.setting, terminal, codeset);
  console.names_utf8 = CodesetIsUtf8(codeset);
}

void host_detail::EndConsole() { EndPending(); }

bool host_detail::NamesAreUtf8() { return console.names_utf8; }

bool host_detail::AnswerIsUtf8(bool input_is_terminal) {
  return InputIsUtf8(console.setting, console.utf8, input_is_terminal);
}

size_t host_detail::AnswerLimit(bool utf8) {
  return utf8 ? kUtf8Answer : kShortText;
}

void host_detail::ReadBackAnswer(bool utf8, std::string& answer) {
  if (!utf8) return;
  answer = Utf8ToSjis(answer);
  if (answer.size() > kShortText) answer.resize(kShortText);
}

void DosPrint(std::string_view bytes) { Print(bytes); }

void DosPrintLine(std::string_view line) {
  Print(line);
  Print("\n");
}

void DosPrintControl(std::string_view bytes) {
  EndPending();
  Write(bytes);
}

void DosFlushOutput() { std::fflush(stdout); }

bool DosConsoleIsUtf8() { return console.utf8; }

bool DosReadAnswer(std::string& answer) {
  answer.clear();
  DosFlushOutput();
  const bool utf8 = host_detail::AnswerIsUtf8(isatty(STDIN_FILENO) == 1);
  const size_t limit = host_detail::AnswerLimit(utf8);
  int c = std::getc(stdin);
  if (skip_lf && c == '\n') c = std::getc(stdin);
  skip_lf = false;
  if (c == EOF) return false;
  while (c != EOF && c != '\r' && c != '\n') {
    if (answer.size() < limit) answer.push_back(static_cast<char>(c));
    c = std::getc(stdin);
  }
  skip_lf = c == '\r';
  host_detail::ReadBackAnswer(utf8, answer);
  return true;
}

bool DosErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void DosPrintErrorLine(std::string_view line) {
  fflush(stdout);
  const std::string text = std::string(line) + "\n";
  (void)host_detail::WriteAll(STDERR_FILENO, text.data(), text.size());
}

void DosShowProgress(std::string_view line) {
  static size_t shown = 0;  // bytes of the line on the screen
  std::string text = "\r" + std::string(shown, ' ') + "\r";
  fflush(stdout);
  text += line;
  shown = line.size();
  (void)host_detail::WriteAll(STDERR_FILENO, text.data(), text.size());
}
