// The news article writer: header block, trailers, and the hand-over of an
// article with body to the queue, from which it goes to local news.

#include "converter/article.h"

#include "common/article_headers.h"
#include "common/dates.h"
#include "common/queue.h"
#include "common/sjis.h"
#include "common/text.h"
#include "converter/capture.h"

namespace {

constexpr std::string_view kBanner =
    "---- morvane 自動News化 System -------------"_sj;
constexpr std::string_view kFullWidthBlank = "　"_sj;

std::string Cut(std::string text) {
  if (text.size() > kShortText) text.resize(kShortText);
  return text;
}

std::string NewsgroupOf(const TrackerState& state, ArticleKind kind) {
  if (kind == ArticleKind::kLibraryList)
    return Cut(state.TopGroup + state.ForumCode + ".lib" + state.LibraryNumber);
  return Cut(state.TopGroup + state.ForumCode + ".mes" + state.RoomNumber);
}

// The distribution: the top level's first component.
std::string DistributionOf(std::string_view top_group) {
  return std::string(top_group.substr(0, top_group.find('.')));
}

std::string DigitsOf(std::string_view text) {
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits.push_back(c);
  return digits;
}

// A message is the same article whenever it is read: its identifier comes
// from the message number and the author. A list is a new article at every
// showing: its identifier comes from the call and the list's place in it.
std::string MessageIdOf(TrackerState& state, ArticleKind kind) {
  if (kind == ArticleKind::kLibraryList)
    return "<" + state.Newsgroup + "." + DigitsOf(state.CallDate) + "." +
           NumberText(state.ListOrdinal) + "@" + std::string(kServiceDomain) +
           ">";
  const std::string id =
      MessageArticleId(state.Newsgroup, state.MessageNumber, state.MemberId);
  const size_t slash = state.MessageNumber.find('/');
  if (slash != std::string::npos) state.MessageNumber[slash] = '.';
  return id;
}

// The References of a message that comments on one the history knows: its
// place in the thread is looked up now and remembered when it is queued.
// Display mode looks up and remembers nothing.
void WriteReferences(TrackerState& state) {
  PlaceMessage(state.Thread, state.Newsgroup, state.MessageNumber,
               state.MemberId);
  if (state.DisplayOnly || !state.Thread.placed) return;
  if (state.Thread.parent != 0) {
    LockQueue();
    FindThread(state.Thread);
    UnlockQueue();
  }
  for (const std::string& line : ReferencesLines(state.Thread.references))
    WriteCapture(state, line);
}

}  // namespace

void OpenArticle(TrackerState& state, ArticleKind kind, std::string_view line) {
  // The article takes the work file: a mail or billing mail still being
  // captured is left, so that its end never submits the article's file.
  state.ListArticle = kind == ArticleKind::kLibraryList;
  TakeWorkFile(state,
               state.ListArticle ? ItemKind::kLibraryList : ItemKind::kMessage);
  state.ArticleOpen = true;
  state.Newsgroup = NewsgroupOf(state, kind);
  // The article is its forum, room or library, the line that opened it (a
  // message's header line) and its body; the top level is a setting.
  DigestCaptured(state, state.ForumCode);
  DigestCaptured(state,
                 state.ListArticle ? state.LibraryNumber : state.RoomNumber);
  DigestCaptured(state, line);

  WriteCapture(state, std::string(kPathHeader) + PathUserOrStop(state));
  WriteCapture(state, std::string(kNewsgroupsHeader) + state.Newsgroup);
  if (state.ListArticle) {
    ++state.ListOrdinal;
    WriteCapture(state, std::string(kSubjectHeader) +
                            std::string(kListSubjectStart) + state.CallDate +
                            ")");
    WriteCapture(state,
                 std::string(kFollowupToHeader) + state.TopGroup + "download");
  } else {
    WriteCapture(state, std::string(kSubjectHeader) + state.MessageSubject);
    WriteCapture(state,
                 std::string(kFromHeader) + MemberAddress(state.MemberId));
    WriteCapture(state,
                 std::string(kHandleNameHeader) + TrimHandle(state.HandleName));
    WriteCapture(state, std::string(kMesMessageIdHeader) + state.MessageNumber);
    WriteReferences(state);
  }
  WriteCapture(state, "Keywords: automatic_posting, Nifty-Searve");
  WriteCapture(state, std::string(kForumNameHeader) + state.ForumTitle);
  WriteCapture(
      state, std::string(kDistributionHeader) + DistributionOf(state.TopGroup));
  WriteCapture(state, std::string(kMessageIdHeader) + MessageIdOf(state, kind));
  WriteCapture(state, "Posting-Front-End: " + ProgramName() + " Ver " +
                          kConverterVersion);
  WriteCapture(state, "");

  state.CaptureOn = false;
  state.ArticleHasBody = false;
  state.AuthorId = state.MemberId;
  state.AuthorHandle = state.HandleName;
}

void CloseArticle(TrackerState& state) {
  // Only an open article has a trailer, a file and a group to report.
  if (!state.ArticleOpen) {
    state.CaptureOn = false;
    state.ArticleHasBody = false;
    return;
  }
  state.ArticleOpen = false;

  WriteCapture(state, "");
  if (state.ArticleHasBody) {
    if (state.ListArticle) {
      AppendListSignature(state);
    } else {
      if (state.DisplayOnly) DosPrintLine("");
      WriteCapture(state, kBanner);
      WriteCapture(state,
                   MemberAddress(state.AuthorId) + " " + state.AuthorHandle);
    }
    FinishItem(state, "------ close -------",
               "NewsGrup <" + state.Newsgroup + ">", Announce::kInDisplayToo);
    state.DateScanMode = false;
  } else if (state.DisplayOnly) {
    DosPrintLine("------ delete ------");
  } else {
    CloseOrStop(state.WorkFile);  // nothing to send
  }
  state.CaptureOn = false;
  state.ArticleHasBody = false;
}

void AppendListSignature(TrackerState& state) {
  TextFile signature;
  if (!OpenSignature(signature)) return;
  WriteCapture(state, "");
  std::string line;
  while (DosReadLine(signature, line)) WriteCapture(state, line);
  (void)DosClose(signature);
}

std::string TrimHandle(std::string_view handle) {
  while (!handle.empty() && handle.front() == ' ') handle.remove_prefix(1);
  while (!handle.empty() && handle.back() == ' ') handle.remove_suffix(1);
  while (handle.ends_with(kFullWidthBlank))
    handle.remove_suffix(kFullWidthBlank.size());
  return std::string(handle);
}
