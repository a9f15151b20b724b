// The "Down load Data" mail and its syntax check.

#include "composer/download.h"

#include <string>

#include "common/config.h"
#include "common/sjis.h"
#include "common/text.h"
#include "composer/compose_file.h"

namespace {

// These prefixes both write the entries and drive CheckRequestLines, so a change here keeps the
// two in step. The closing blank is part of the match: "Down:no blank" is not a request.
constexpr std::string_view kTitleLine = "# Title: ";
constexpr std::string_view kSizeLine = "# Size : ";
constexpr std::string_view kDownLine = "Down: ";

// The byte at position (counted from 1); NUL past the end of the line.
char ByteAt(std::string_view line, size_t position) {
  // Position must be at least 1, as the index is one less.
  return position <= line.size() ? line[position - 1] : '\0';
}

}  // namespace

void WriteDownloadHeader(const ArticleState& article, TextFile& compose) {
  const std::string& from = article.ArticleFrom;
  // Splits at the first "@": "a@b@c" gives "b@c", and an address without one is used whole as the
  // domain.
  const size_t at = from.find('@');
  const std::string domain =
      at == std::string::npos ? from : from.substr(at + 1);
  DosWriteLine(compose, ComposerFromLine());
  DosWriteLine(compose, "Subject: " + ProgramName() + " Down load Data");
  DosWriteLine(compose, "To: " + DownUserSetting() + "@" + domain);
  DosWriteLine(compose, "");
  // The leading blanks keep the help out of the syntax check. At the line's start, its title and
  // size lines would count as seen and let a bare "Down: " line pass.
  DosWriteLine(compose, " [書式]"_sj);
  DosWriteLine(compose, " # Title: ファイルのタイトル"_sj);
  DosWriteLine(compose, " # Size : ファイルのサイズ"_sj);
  DosWriteLine(
      compose,
      " Down: フォーラム名,LIB 番号,一覧番号,ダウンロードファイル名"_sj);
  DosWriteLine(compose, "");
  DosWriteLine(compose, "");
}

void TakeListLine(const ArticleState& article, TextFile& compose,
                  std::string_view line) {
  // The length test also guards the fixed-column substr calls below.
  if (line.size() < 38 || ByteAt(line, 18) != '/' || ByteAt(line, 21) != '/' ||
      (ByteAt(line, 38) != 'T' && ByteAt(line, 38) != 'B'))
    return;
  DosWriteLine(compose, "# --- ここからデータです [不要なら削除] ---"_sj);
  // A line of exactly 38 bytes has no byte 39 to start from; the min keeps substr in range and
  // gives an empty title.
  DosWriteLine(compose,
               std::string(kTitleLine) +
                   std::string(line.substr(std::min<size_t>(39, line.size()))));
  std::string size(line.substr(24, 7));
  // Only leading blanks become zeros: " 183204" gives "0183204", but "  1 2 3" gives "001 2 3".
  for (char& c : size) {
    if (c != ' ') break;
    c = '0';
  }
  DosWriteLine(compose, std::string(kSizeLine) + size + " BYTE");
  // A non-blank byte is certain here, since byte 18 is "/". At most four bytes are taken, then cut
  // at a blank: "12345" gives "1234", "12 Q" gives "12".
  size_t first = line.find_first_not_of(' ');
  std::string_view number = line.substr(first, 4);
  number = number.substr(0, number.find(' '));
  DosWriteLine(compose,
               std::string(kDownLine) + article.GroupRef + std::string(number));
  DosWriteLine(compose, "");
}

bool CheckRequestLines(TextFile& file) {
  // EditAndSend passes the same open file on to the submission, so the check starts from the
  // beginning whatever was read before.
  RewindOrStop(file);
  bool title_seen = false;
  bool size_seen = false;
  bool sound = true;
  std::string line;
  // The flags are not reset between entries, and an emptied file counts as sound, which is how the
  // user gets out of the edit loop.
  while (sound && DosReadLine(file, line)) {
    if (StartsWith(line, kTitleLine)) title_seen = true;
    if (StartsWith(line, kSizeLine)) size_seen = true;
    if (StartsWith(line, kDownLine) && !(title_seen && size_seen))
      sound = false;
  }
  if (sound) return true;
  Say("文法エラーが発生しました. <ﾘﾀｰﾝで再編集>"_sj);
  Say("[書式]"_sj);
  Say("# Title: 何でもいいです"_sj);
  Say("# Size : 数字７桁"_sj);
  Say("Down: フォーラム名,lib ライブラリ番号,番号,ファイル名"_sj);
  DosPrintLine("");
  DosPrint(ProgramLine("終了は再編集時に内容を全部削除して下さい"_sj));
  std::string ignored;
  // Returning false at the end of input would make EditAndSend open the editor again with nobody
  // left to answer.
  if (!DosReadAnswer(ignored)) EndAtEndOfInput();
  return false;
}
