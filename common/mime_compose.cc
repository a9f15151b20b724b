// The MIME composer's dialog and the part it writes.

#include "common/mime_compose.h"

#include <string>
#include <string_view>

#include "common/kanji.h"
#include "common/mime_files.h"
#include "common/printable.h"
#include "common/runner.h"
#include "common/screen.h"
#include "common/sjis.h"
#include "common/termcap.h"
#include "common/text.h"
#include "host/host.h"

namespace {

// Lines of a text file or of the encoder's output are taken whole up to
// this length, as submission takes message lines.
constexpr size_t kPartLine = 64 * 1024;

struct TransferChoice {
  std::string_view prefix;
  std::string_view header;
  Transfer transfer;
};

// "binary" is base64 data, and says so: a part labelled binary over base64
// text would reach the reader as the encoded text.
constexpr TransferChoice kTransfers[] = {
    {"7", "7bit", Transfer::kCopy},
    {"8", "7bit", Transfer::kJis},
    {"BA", "base64", Transfer::kBase64},
    {"BI", "base64", Transfer::kBase64},
    {"Q", "quoted-printable", Transfer::kQuoted},
};

struct TypeChoice {
  std::string_view prefix;
  std::string_view type;
};

constexpr TypeChoice kTypes[] = {
    {"AP", "application"}, {"AU", "audio"}, {"I", "image"},
    {"M", "message"},      {"T", "text"},   {"V", "video"},
};

struct SubtypeChoice {
  std::string_view type;
  std::string_view answer;  // a prefix, or the whole answer when exact
  bool exact;
  std::string_view subtype;
};

// In the order they are tried: the exact image answers before "X" codes.
constexpr SubtypeChoice kSubtypes[] = {
    {"image", "G", false, "gif"},
    {"image", "J", false, "jpeg"},
    {"image", "X-MAKI", true, "x-maki"},
    {"image", "X-MAG", true, "x-mag"},
    {"message", "E", false, "external-body"},
    {"message", "R", false, "rfc822"},
    {"text", "P", false, "plain"},
    {"text", "R", false, "richtext"},
    {"application", "O", false, "octet-stream"},
    {"application", "P", false, "postscript"},
};

// The image extensions "X?code": the third and fourth characters decide.
std::string_view ImageExtension(std::string_view answer) {
  if (answer.size() < 3 || answer[0] != 'X') return "";
  const char third = answer[2];
  const char fourth = answer.size() > 3 ? answer[3] : '\0';
  if (third == 'G') return "x-gra";
  if (third == 'N') return "x-naplps";
  if (third != 'Q') return "";
  if (fourth == '4') return "x-q4";
  if (fourth == '0') return "x-q0";
  if (fourth == 'N') return "x-qnh";
  return "";
}

std::string_view DefaultSubtype(std::string_view type) {
  if (type == "image") return "gif";
  if (type == "text") return "plain";
  if (type == "application") return "octet-stream";
  return "";
}

std::string_view TheMenuHead() { return "選択可能なものは以下のもです:"_sj; }

void ShowLines(std::initializer_list<std::string_view> lines) {
  GotoTopLine();
  for (std::string_view line : lines) DosPrintLine(line);
}

void ShowTransferMenu() {
  ShowLines({TheMenuHead(), "7bit              - Text File (JIS)",
             "8bit              - Text File (SJIS) を JIS 変換して入れます"_sj,
             "base64            - base64 Encoding (バイナリ･テキスト問わず)"_sj,
             "binary            - base64 と同じ動作"_sj,
             "quoted-printable  - 表示可能な文字列に変換して入れます"_sj,
             "x                 - 終了"_sj});
}

void ShowTypeMenu() {
  ShowLines({TheMenuHead(),
             "application       - Application (ファイル名付で解凍が可能)"_sj,
             "audio             - 音声データ  (/dev/audio)"_sj,
             "image             - 画像データ"_sj,
             "message           - メッセージ"_sj,
             "text              - テキスト･データ"_sj,
             "video             - 動画データ"_sj});
}

void ShowSubtypeMenu(std::string_view type) {
  if (type == "image")
    ShowLines({TheMenuHead(), "gif                         jpeg",
               "以下は拡張分です. x-? で指定下さい(例 x-q4)."_sj,
               "MAKI                        Q4",
               "GRA                         NAPLPS",
               "Q0                          QNH", "MAG"});
  else if (type == "message")
    ShowLines({TheMenuHead(), "external-body               rfc822"});
  else if (type == "text")
    ShowLines({TheMenuHead(), "plain                       richtext"});
  else
    ShowLines({TheMenuHead(), "octet-stream                postscript"});
}

// Asks the question on the prompt line until accept takes the upper-cased
// answer; "?" shows the menu (clearing rows first unless it is already
// shown). False when the console's input ends, or when give_up takes the
// answer.
template <typename Show, typename Accept, typename GiveUp>
bool Ask(TextFile& console, std::string_view question, int menu_rows,
         Show show_menu, Accept accept, GiveUp give_up) {
  bool menu_shown = false;
  std::string answer;
  for (;;) {
    GotoPromptLine();
    DosPrint(question);
    if (!ReadAnswer(console, answer)) return false;
    answer = UpperAscii(answer);
    if (StartsWith(answer, "?")) {
      if (!menu_shown) ClearRows(menu_rows);
      show_menu();
      menu_shown = true;
      continue;
    }
    menu_shown = false;
    if (give_up(answer)) return false;
    if (accept(answer)) return true;
  }
}

bool ChooseSubtype(TextFile& console, std::string_view type,
                   std::string& subtype) {
  if (type == "audio" || type == "video") {
    subtype = type == "audio" ? "basic" : "mpeg";
    return true;
  }
  ClearScreen();
  DrawRule();
  std::string question = "What subtype type: ";
  if (!DefaultSubtype(type).empty())
    question += "(default " + std::string(DefaultSubtype(type)) + ") ";
  return Ask(
      console, question, 5, [type] { ShowSubtypeMenu(type); },
      [&](const std::string& answer) {
        subtype = SubtypeOf(type, answer);
        return !subtype.empty();
      },
      [](const std::string&) { return false; });
}

// The screen while the part's data is made: the rule and "Wait a moment."
// on the prompt line.
void ShowWaitAMoment() {
  ClearScreen();
  DrawRule();
  GotoPromptLine();
  DosPrint("Wait a moment.");
  DosFlushOutput();
}

// Asks for the content type and its subtype; false when the console's
// input ends.
bool ChooseContentType(std::string_view data_file, std::string& value) {
  TextFile console;
  OpenReadOrStop(console, "CON");
  ClearScreen();
  DrawRule();
  std::string type, subtype;
  const bool chosen = Ask(
                          console, "What content type: ", 7, ShowTypeMenu,
                          [&](const std::string& answer) {
                            type = ContentTypeOf(answer);
                            return !type.empty();
                          },
                          [](const std::string&) { return false; }) &&
                      ChooseSubtype(console, type, subtype);
  CloseOrStop(console);
  if (!chosen) return false;
  value = ContentTypeValue(type, subtype, data_file);
  ShowWaitAMoment();
  return true;
}

// Asks for the transfer encoding; false when the user leaves the part out
// ("x") or the console's input ends.
bool ChooseTransfer(TextFile& console, std::string& encoding,
                    Transfer& transfer) {
  return Ask(
      console, "What transfer encoding: ", 7, ShowTransferMenu,
      [&](const std::string& answer) {
        encoding = TransferEncodingOf(answer, transfer);
        return !encoding.empty();
      },
      [](const std::string& answer) { return StartsWith(answer, "X"); });
}

// A host path quoted for the POSIX shell.
std::string ShellWord(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

// The text file into the work file, line by line, through the kanji
// conversion when asked.
void CopyIntoWork(std::string_view source, std::string_view work, bool jis) {
  TextFile in, out;
  OpenReadOrStop(in, source);
  DosEndLinesAtLf(in);  // a line ends at a bare LF too, as on this host
  CreateWorkOrStop(out, work);
  std::string line;
  while (DosReadLine(in, line, kPartLine)) {
    if (jis)
      WriteJisLine(out, line);
    else
      DosWriteLine(out, line);
  }
  CloseOrStop(in);
  CloseOrStop(out);
}

// Puts the file's data into the work file as the transfer says. False when
// the encoder failed: it could not be started, ended with an exit code
// other than 0, or gave nothing for a file that is not empty; failure then
// says which.
bool MakeData(Transfer transfer, const std::string& data_file,
              const std::string& work, std::string& failure) {
  if (transfer == Transfer::kCopy || transfer == Transfer::kJis) {
    CopyIntoWork(data_file, work, transfer == Transfer::kJis);
    return true;
  }
  TextFile made;  // made here, so that it is private and no link
  CreateWorkOrStop(made, work);
  CloseOrStop(made);
  const int code = RunShell(EncoderCommand(transfer, data_file, work));
  if (code != 0) {
    failure = code < 0
                  ? "the encoder could not be started, or was stopped"
                  : "mmencode ended with exit code " + std::to_string(code);
    return false;
  }
  DosFileStamp data, coded;
  if (DosStampOf(data_file, data) && data.size > 0 &&
      (!DosStampOf(work, coded) || coded.size == 0)) {
    failure = "mmencode gave nothing for a file of " +
              std::to_string(data.size) + " bytes";
    return false;
  }
  return true;
}

void WritePart(TextFile& file, std::string_view boundary,
               std::string_view content_type, std::string_view encoding,
               std::string_view work) {
  DosWriteLine(file, "--" + std::string(boundary));
  DosWriteLine(file, "Content-Type: " + std::string(content_type));
  DosWriteLine(file, "Content-Transfer-Encoding: " + std::string(encoding));
  DosWriteLine(file, "");
  TextFile in;
  OpenReadOrStop(in, work);
  DosEndLinesAtLf(in);  // encoders on this host end their lines in LF
  std::string line;
  while (DosReadLine(in, line, kPartLine)) DosWriteLine(file, line);
  CloseOrStop(in);
}

}  // namespace

std::string TransferEncodingOf(std::string_view answer, Transfer& transfer) {
  for (const TransferChoice& choice : kTransfers) {
    if (StartsWith(answer, choice.prefix)) {
      transfer = choice.transfer;
      return std::string(choice.header);
    }
  }
  transfer = Transfer::kNone;
  return "";
}

std::string ContentTypeOf(std::string_view answer) {
  for (const TypeChoice& choice : kTypes)
    if (StartsWith(answer, choice.prefix)) return std::string(choice.type);
  return "";
}

std::string SubtypeOf(std::string_view type, std::string_view answer) {
  if (answer.empty()) return std::string(DefaultSubtype(type));
  for (const SubtypeChoice& choice : kSubtypes) {
    if (choice.type != type) continue;
    if (choice.exact ? answer == choice.answer
                     : StartsWith(answer, choice.answer))
      return std::string(choice.subtype);
  }
  if (type == "image") return std::string(ImageExtension(answer));
  return "";
}

namespace {

// The text inside a quoted string of a header: a '"' escaped as \", so that
// it never closes the string. A '\' stays as it is: it may be the second
// byte of a Shift-JIS character.
std::string QuotedStringText(std::string_view text) {
  std::string quoted;
  for (char c : text) {
    if (c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted;
}

}  // namespace

std::string ContentTypeValue(std::string_view type, std::string_view subtype,
                             std::string_view file) {
  std::string value = std::string(type) + "/" + std::string(subtype);
  if (type == "text") value += "; charset=ISO-2022-JP";
  if (type == "application")
    value += "; name=\"" +
             QuotedStringText(Printable(LowerAscii(DosFileNamePart(file)))) +
             "\"";
  return value;
}

std::string EncoderCommand(Transfer transfer, std::string_view file,
                           std::string_view work) {
  // Quoted for the POSIX shell whichever interpreter runs the line: COMSPEC
  // on this host runs it as that shell does.
  const auto word = [](std::string_view name) {
    std::string host = DosHostPath(name);
    // A relative name never passes for an option of the encoder.
    if (host.empty() || host[0] != '/') host.insert(0, "./");
    return ShellWord(host);
  };
  std::string command = "mmencode ";
  if (transfer == Transfer::kQuoted) command += "-q ";
  return command + word(file) + "> " + word(work);
}

void InsertMimePart(TextFile& file, std::string_view boundary,
                    std::string_view prompt) {
  LoadTermcap();
  ScreenSetup();
  TextFile console;
  OpenReadOrStop(console, "CON");
  ClearScreen();
  DrawRule();

  std::string data_file, encoding;
  Transfer transfer = Transfer::kNone;
  bool answered = ChooseFile(console, prompt, data_file) &&
                  ChooseTransfer(console, encoding, transfer);
  CloseOrStop(console);
  std::string content_type;
  if (!answered || !ChooseContentType(data_file, content_type)) {
    FreeTermcap();
    return;
  }

  const std::string work = EnvDirectory("TMP") + "dovazu.$B$";
  std::string failure;
  while (!MakeData(transfer, data_file, work, failure)) {
    // Never a part without its data: the user hears why and chooses again.
    OpenReadOrStop(console, "CON");
    ClearScreen();
    DrawRule();
    ShowLines({"Encoding failed: " + failure + ".",
               "Choose another transfer encoding, or x to leave the part "
               "out."});
    answered = ChooseTransfer(console, encoding, transfer);
    CloseOrStop(console);
    if (!answered) {
      EraseQuiet(work);
      ClearScreen();
      FreeTermcap();
      return;
    }
    ShowWaitAMoment();
  }
  WritePart(file, boundary, content_type, encoding, work);
  EraseQuiet(work);
  ClearScreen();
  FreeTermcap();
}
