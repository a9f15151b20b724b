// The composer's command line, its runs, the article reader and the edit
// loop.

#include "composer/compose.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/article_headers.h"
#include "common/config.h"
#include "common/dates.h"
#include "common/exit_codes.h"
#include "common/kanji.h"
#include "common/options.h"
#include "common/printable.h"
#include "common/runner.h"
#include "common/sjis.h"
#include "common/stop.h"
#include "common/submit.h"
#include "common/text.h"
#include "composer/compose_file.h"
#include "composer/download.h"
#include "composer/reply.h"

namespace {

constexpr char kSynopsis[] = " [-v] | [-f FileName] | [-a]";
// What the subject line of a list article begins with.
constexpr std::string_view kListSubjectLine = "Subject: Libraly list";

std::string Short(std::string_view text) {
  return std::string(text.substr(0, kShortText));
}

// A body line as the composer looks at it: in Shift-JIS, at most 255 bytes,
// with no control byte but TAB. A news server keeps bodies in ISO-2022-JP;
// a line with escapes is read back before it is cut, so that it gives what
// its Shift-JIS form gives.
std::string BodyText(std::string_view line) {
  std::string text = line.find('\x1b') == std::string_view::npos
                         ? Short(line)
                         : Short(JisToSjis(line));
  return MaskControls(text);
}

// Splits an editor setting at blanks: the program, then the words to pass
// before the compose file.
std::vector<std::string> EditorWords(std::string_view setting) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < setting.size()) {
    const std::string_view word = NextField(setting, at);
    if (!word.empty()) words.emplace_back(word);
  }
  return words;
}

// Starts the user's editor on the compose file and waits for it: EDITOR,
// else VISUAL, else the system's "editor", else "vi"; a variable that is set
// is used as it stands, found or not. The editor is a program of this host:
// it gets the compose file's host path, as one argument whatever blanks it
// holds. An editor that is not there ends the run: the draft stays.
// REQUIRES: the draft is in the file (DraftIn).
void RunEditor(std::string_view compose_name) {
  const std::string file = DosHostPath(compose_name);
  for (const char* variable : {"EDITOR", "VISUAL"}) {
    std::vector<std::string> words = EditorWords(DosGetEnv(variable));
    if (words.empty()) continue;
    const std::string program = words.front();
    words.erase(words.begin());
    words.push_back(file);
    if (TryRunProgram(program, words)) return;
    Stop(ProgramLine(program + " not found."), kExitRefused);
  }
  for (const char* program : {"editor", "vi"})
    if (TryRunProgram(program, {file})) return;
  Stop(ProgramLine("no editor: set EDITOR to the editor's name"), kExitRefused);
}

// The editor's copy of the compose file on a UTF-8 console: the same lines
// in UTF-8, beside it with the extension ".utf".
std::string Utf8CopyName(std::string_view compose_name) {
  const size_t dot = compose_name.rfind('.');
  const size_t cut = compose_name.find_last_of("\\:");
  const bool extension = dot != std::string_view::npos &&
                         (cut == std::string_view::npos || dot > cut);
  return std::string(
             compose_name.substr(0, extension ? dot : compose_name.size())) +
         ".utf";
}

// Gives the editor the compose file in UTF-8 and reads what the user saved
// back into Shift-JIS, in place of the compose file. A line whose bytes do
// not come back from its UTF-8 as they were (a duplicate code of the code
// page, a byte that is no Shift-JIS) keeps its bytes wherever the user left
// it as it was; every other line is what the user wrote. While the editor
// has the copy, the copy is the draft.
void EditInUtf8(std::string_view compose_name) {
  const std::string copy_name = Utf8CopyName(compose_name);
  std::unordered_map<std::string, std::string> kept;  // UTF-8 -> its bytes
  TextFile in, out;
  std::string line;
  OpenReadOrStop(in, compose_name);
  CreateWorkOrStop(out, copy_name);
  while (DosReadLine(in, line, kWholeLine)) {
    std::string utf8 = SjisToUtf8(line);
    DosWriteLine(out, utf8);
    if (Utf8ToSjis(utf8) != line) kept.emplace(std::move(utf8), line);
  }
  CloseOrStop(in);
  CloseOrStop(out);
  DraftIn(copy_name, compose_name);
  RunEditor(copy_name);
  OpenPrivateOrStop(in, copy_name);
  CreateWorkOrStop(out, compose_name);
  while (DosReadLine(in, line, kWholeLine)) {
    const auto own = kept.find(line);
    DosWriteLine(out, own != kept.end() ? own->second : Utf8ToSjis(line));
  }
  CloseOrStop(in);
  CloseOrStop(out);
  DraftIn(compose_name, copy_name);
  (void)EraseQuiet(copy_name);
}

// Asks until the answer is "s", "e" or "q" (byte for byte); the end of the
// input ends the run, the draft kept.
std::string AskToSend() {
  std::string answer;
  for (;;) {
    DosPrint(ProgramLine("s:送信 q:中止  e:編集 > "_sj));
    if (!DosReadAnswer(answer)) EndAtEndOfInput();
    if (answer == "s" || answer == "e" || answer == "q") return answer;
  }
}

}  // namespace

ComposerOptions ParseComposerOptions(int argc, char** argv) {
  ComposerOptions options;
  const OptionRow rows[] = {
      {.letter = 'f',
       .flag = &options.ArticleGiven,
       .value = &options.ArticleFile,
       .needed = true},
      {.letter = 'a', .flag = &options.NewUpload, .needed = true},
  };
  ReadOptions(
      {.version = kComposerVersion, .synopsis = kSynopsis, .rows = rows}, argc,
      argv);
  return options;
}

void GroupReference(ArticleState& article, std::string_view line) {
  const std::string group =
      DeleteFirst(DeleteFirst(line, kNewsgroupsHeader), TopGroupSetting());
  const size_t dot = group.find('.');
  article.ArticleForum = group.substr(0, dot);
  const bool list = article.Kind == ArticleKind::kList;
  article.ArticleRoom.clear();
  if (dot != std::string::npos) {
    const size_t key = group.find(list ? "lib" : "mes", dot + 1);
    if (key != std::string::npos) article.ArticleRoom = group.substr(key + 3);
  }
  article.GroupRef =
      list ? article.ArticleForum + ",lib " + article.ArticleRoom + ","
           : article.ArticleForum + "," + article.ArticleRoom + ",re ";
}

void ReadArticleLine(ArticleState& article, TextFile& compose,
                     std::string_view line) {
  if (!article.InArticleHeader) {
    const std::string text = BodyText(line);
    if (article.Kind == ArticleKind::kList)
      TakeListLine(article, compose, text);
    else
      QuoteLine(article, compose, text);
    return;
  }
  if (StartsWith(line, kNewsgroupsHeader)) {
    if (ContainsText(line, ".mes"))
      article.Kind = ArticleKind::kMessage;
    else if (ContainsText(line, ".lib"))
      article.Kind = ArticleKind::kList;
    GroupReference(article, Printable(Short(line)));
  } else if (StartsWith(line, kFromHeader)) {
    size_t at = line.find(':') + 1;
    while (at < line.size() && line[at] == ' ') ++at;
    article.ArticleFrom = Printable(Short(AddressOf(line.substr(at))));
  } else if (StartsWith(line, kHandleNameHeader)) {
    // Kept as stored (encoded words and all) until the reply decodes it.
    if (line.size() > kHandleNameHeader.size())
      article.ArticleHandle = line.substr(kHandleNameHeader.size());
  } else if (StartsWith(line, kMesMessageIdHeader)) {
    article.ArticleMessageId =
        Printable(Short(line.substr(kMesMessageIdHeader.size())));
  } else if (StartsWith(UpperAscii(line.substr(0, kMessageIdHeader.size())),
                        UpperAscii(kMessageIdHeader))) {
    article.ArticleId = MessageIdOfValue(line.substr(kMessageIdHeader.size()));
  } else if (StartsWith(line, kSubjectHeader)) {
    if (article.Kind != ArticleKind::kList) {
      article.ArticleSubject = line.substr(kSubjectHeader.size());
    } else if (!StartsWith(line, kListSubjectLine)) {
      KeepWorkFile(WorkFileName());
      Stop(ProgramLine("このデータはライブラリリストではありません"_sj),
           kExitRefused);
    }
  } else if (line.empty()) {
    article.InArticleHeader = false;
    if (article.Kind == ArticleKind::kList)
      WriteDownloadHeader(article, compose);
    else
      WriteReplyHeader(article, compose);
  }
}

void ComposeFromArticle(std::string_view file) {
  Say("start");
  ArticleState article;
  TextFile input;
  OpenTypedOrStop(input, file);  // a host path, as the user typed it
  const std::string compose_name = WorkFileName();
  SetAsideEarlierDrafts(compose_name, Utf8CopyName(compose_name));
  TextFile compose;
  CreateWorkOrStop(compose, compose_name);
  std::string line;
  while (DosReadLine(input, line, kArticleLine))
    ReadArticleLine(article, compose, line);
  CloseOrStop(input);
  DosWriteLine(compose, "");
  AppendSignature(compose);
  CloseOrStop(compose);
  // A reply names the article it answers when it is queued: the compose
  // file the user edits stays as it was.
  EditAndSend(compose_name, ReplyThreadHeaders(article));
  Say("end");
}

void ComposeNewUpload() {
  Say("start");
  const std::string compose_name = WorkFileName();
  SetAsideEarlierDrafts(compose_name, Utf8CopyName(compose_name));
  TextFile compose;
  CreateWorkOrStop(compose, compose_name);
  WriteUploadTemplate(compose);
  AppendSignature(compose);
  CloseOrStop(compose);
  EditAndSend(compose_name);
  Say("end");
}

void EditAndSend(std::string_view compose_name,
                 const std::vector<std::string>& added_headers) {
  for (;;) {
    if (DosConsoleIsUtf8()) {
      EditInUtf8(compose_name);
    } else {
      DraftIn(compose_name);
      RunEditor(compose_name);
    }
    // What the editor left is taken once, and only when it is the user's own
    // regular file: the check and the submission read that same file.
    TextFile compose;
    OpenPrivateOrStop(compose, compose_name);
    if (!CheckRequestLines(compose)) {  // edited again
      CloseOrStop(compose);
      continue;
    }
    const std::string answer = AskToSend();
    const bool sent =
        answer == "s" &&
        SubmitOpenMessage(compose, AttachmentMarkers::kHonour, added_headers);
    CloseOrStop(compose);
    if (answer == "e") continue;
    // Refused for want of a local mail domain: the draft stays.
    if (answer == "s" && !sent) DosExit(kExitRefused);
    break;
  }
  DropDraft(compose_name);
}
