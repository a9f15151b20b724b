// The "Up load Data" mail: replies and the new-message template.

#include "composer/reply.h"

#include "common/config.h"
#include "common/mime_decode.h"
#include "common/printable.h"
#include "common/sjis.h"
#include "common/submit.h"
#include "common/text.h"
#include "composer/compose_file.h"

namespace {

constexpr std::string_view kCharset = "ISO-2022-JP";
// Held in Shift-JIS because QuoteLine compares it with body lines already read back from
// ISO-2022-JP.
constexpr std::string_view kBanner =
    "---- morvane 自動News化 System -------------"_sj;

std::string UploadToLine() {
  return "To: " + UpUserSetting() + "@" + HostnameSetting() + "." +
         DomainnameSetting();
}

std::string UploadSubjectLine() {
  return "Subject: " + ProgramName() + " Up load Data";
}

}  // namespace

std::string DecodedHeaderText(std::string_view stored) {
  std::string text = DecodeEncodedWords(stored, kCharset);
  // The cut comes after decoding, so a long encoded form is not torn in the middle of a word.
  // Masking comes last because decoding can itself bring out control bytes, such as a line end
  // that would start a new header line.
  if (text.size() > kShortText) text.resize(kShortText);
  return MaskControls(text);
}

void WriteReplyHeader(ArticleState& article, TextFile& compose) {
  DosWriteLine(compose, ComposerFromLine());
  DosWriteLine(compose, UploadSubjectLine());
  const std::string low = LowerAscii(article.ArticleSubject);
  const std::string subject = DecodedHeaderText(article.ArticleSubject);
  // "re:" is looked for in any letter case in the stored subject, "re " in the decoded one: "RE:
  // x" and "re x" stay as they are, while "x" becomes "Re: x".
  const bool reply = StartsWith(low, "re:") || StartsWith(subject, "re ");
  DosWriteLine(compose, (reply ? "X-Subject: " : "X-Subject: Re: ") + subject);

  // This is a reference, so the assignment to ArticleMessageId further down changes it too. The
  // two X- lines need the form with the slash and must be written before that: "001/123" gives
  // "fgal,14,re 001".
  const std::string& id = article.ArticleMessageId;
  DosWriteLine(compose, "X-Mes-Message-id: " + id);
  DosWriteLine(compose, "X-Newsgroups: " + article.GroupRef +
                            id.substr(0, id.find('/')));
  DosWriteLine(compose, UploadToLine());
  DosWriteLine(compose, "");

  const std::string handle = DecodedHeaderText(article.ArticleHandle);
  if (article.QuotePromptPending) {
    DosPrintLine(std::string("引用符は, "_sj) + handle +
                 std::string("> です. 変更したい場合は入力して下さい."_sj));
    DosPrint(">");
    // An empty answer and the end of input both fall back to the handle, which may itself be
    // empty.
    if (!DosReadAnswer(article.QuotePrefix) || article.QuotePrefix.empty()) {
      // The author's handle never makes a quoted line an attachment marker
      // of the user's: a handle that begins with one stands after a blank.
      article.QuotePrefix = IsAttachmentMarker(handle) ? " " + handle : handle;
    }
    article.QuotePromptPending = false;
  }
  const std::string dotted = ReplaceFirst(id, "/", ".");
  article.ArticleMessageId = dotted;

  DosWriteLine(compose, "In article <" + article.ArticleForum + ".mes" +
                            article.ArticleRoom + "." + dotted + "." +
                            article.ArticleFrom + ">,");
  // With mark and handle both "山田" the line reads "山田" == address(山田) writes: after the TAB; with
  // both empty only the address and " writes:" remain.
  std::string attribution = "\t";
  if (!article.QuotePrefix.empty())
    attribution += "\"" + article.QuotePrefix + "\" == ";
  attribution += article.ArticleFrom;
  attribution += handle.empty() ? " writes:" : "(" + handle + ") writes:";
  DosWriteLine(compose, attribution);
  DosWriteLine(compose, "");
}

void QuoteLine(ArticleState& article, TextFile& compose,
               std::string_view line) {
  // The flag stays set for the rest of the article, so the banner and all lines after it are left
  // out.
  if (line == kBanner) article.TrailerSeen = true;
  if (article.TrailerSeen) return;
  const std::string& mark = article.QuotePrefix;
  // A mark that ends in ">" or "|" is followed directly by the text: "山田>" gives "山田>本文", "山田"
  // gives "山田| 本文". An empty mark still gives "| ", so a body line "Down: x" does not look like a
  // request to CheckRequestLines.
  const bool closed =
      !mark.empty() && (mark.back() == '>' || mark.back() == '|');
  DosWriteLine(compose, mark + (closed ? "" : "| ") + std::string(line));
}

std::vector<std::string> ReplyThreadHeaders(const ArticleState& article) {
  if (article.Kind != ArticleKind::kMessage || article.ArticleId.empty())
    return {};
  return {"In-Reply-To: " + article.ArticleId,
          "References: " + article.ArticleId};
}

std::string MessageIdOfValue(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
    value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
    value.remove_suffix(1);
  if (value.size() < 5 || value.size() > 250 || value.front() != '<' ||
      value.back() != '>')
    return "";
  const std::string_view inside = value.substr(1, value.size() - 2);
  const size_t at = inside.find('@');
  if (at == 0 || at == std::string_view::npos || at + 1 == inside.size() ||
      inside.find('@', at + 1) != std::string_view::npos)
    return "";
  for (char c : inside)
    if (c <= ' ' || c > '~' || c == '<' || c == '>') return "";
  return std::string(value);
}

void WriteUploadTemplate(TextFile& compose) {
  DosWriteLine(compose, ComposerFromLine());
  DosWriteLine(compose, UploadSubjectLine());
  DosWriteLine(compose, UploadToLine());
  DosWriteLine(compose, "X-Subject: << ここにサブジェクトを"_sj);
  DosWriteLine(compose, "X-Newsgroups: << ここを修正 ex FGAL,14"_sj);
  // Ends the mail header, so it has to stay last: ComposeNewUpload appends the signature right
  // after it.
  DosWriteLine(compose, "");
}
