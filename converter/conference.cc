// Conference capture: prompts and help lines are dropped, the room number is
// followed, and every message header line ends the previous article and opens
// a new one whose body is the lines that follow.

#include "converter/conference.h"

#include "common/sjis.h"
#include "common/text.h"
#include "converter/article.h"
#include "converter/capture.h"

namespace {

// What the service sends to clear the screen before a new page.
constexpr std::string_view kScreenClear = "\x1b[2J\x1b[1;1H";

enum class Match { kStartsWith, kIsExactly };
enum class Action { kEndArticle, kDrop, kContinuePrompt };

struct ScreenText {
  std::string_view text;
  Match match;
  Action action;
};

// Screens recognised as soon as the screen clear is gone; the first that
// matches decides.
constexpr ScreenText kScreenTexts[] = {
    {"番号　発言 (未読) 　最新　　会議室名"_sj, Match::kStartsWith,
     Action::kEndArticle},
    {"番号 (改行で次頁)"_sj, Match::kStartsWith, Action::kDrop},
    {"項目（改行のみ終了）"_sj, Match::kStartsWith, Action::kDrop},
    {"："_sj, Match::kIsExactly, Action::kDrop},
    {"◆正しいコマンドを入力して下さい◆"_sj, Match::kIsExactly, Action::kDrop},
    {"◆番号又はコマンドを入力して下さい◆"_sj, Match::kIsExactly, Action::kDrop},
    {"しばらくお待ち下さい"_sj, Match::kStartsWith, Action::kDrop},
    {"◆あと"_sj, Match::kStartsWith, Action::kDrop},
    {"SAY             : 発言する"_sj, Match::kStartsWith, Action::kDrop},
    {"続き（改行で表示　S:次の発言）"_sj, Match::kStartsWith,
     Action::kContinuePrompt},
};

// The room heading; the room number follows it up to the first blank.
constexpr std::string_view kRoomHeading = "－会議室"_sj;

// Screens that end the message being read, recognised after the prompt
// answers.
constexpr std::string_view kArticleEnders[] = {
    "電子会議 (1:発言　"_sj,
    "－この他にコメントはありません。"_sj,
    "－この発言に対するコメントはあり"_sj,
};

bool Matches(const ScreenText& screen, std::string_view line) {
  return screen.match == Match::kIsExactly ? line == screen.text
                                           : StartsWith(line, screen.text);
}

// Byte at position (from 1) is in [low, high]; false past the end.
bool ByteIn(std::string_view line, size_t position, char low, char high) {
  if (position == 0 || position > line.size()) return false;
  char byte = line[position - 1];
  return byte >= low && byte <= high;
}

// Every byte of positions first..last is in [low, high].
bool BytesIn(std::string_view line, size_t first, size_t last, char low,
             char high) {
  for (size_t position = first; position <= last; ++position)
    if (!ByteIn(line, position, low, high)) return false;
  return true;
}

// Takes the fields of a header line; bytes from 1, subject to the end.
void TakeHeader(TrackerState& state, std::string_view line, size_t number_end,
                size_t id_first, size_t handle_first, size_t subject_first) {
  state.MessageNumber = Columns(line, 1, number_end);
  state.MemberId = Columns(line, id_first, id_first + 7);
  state.HandleName = Columns(line, handle_first, 38);
  state.MessageSubject = Columns(line, subject_first);
}

void WriteBodyLine(TrackerState& state, std::string_view line) {
  state.ArticleHasBody = true;
  WriteCaptured(state, line);
}

}  // namespace

HeaderLayout ClassifyHeaderLine(TrackerState& state, std::string_view line) {
  // NNN/NNN, three blanks, the member ID, two blanks.
  if (BytesIn(line, 1, 3, '0', '9') && ByteIn(line, 4, '/', '/') &&
      BytesIn(line, 5, 7, '0', '9') && BytesIn(line, 8, 10, ' ', ' ') &&
      BytesIn(line, 11, 13, 'A', 'Z') && BytesIn(line, 14, 18, '0', '9') &&
      BytesIn(line, 19, 20, ' ', ' ')) {
    TakeHeader(state, line, 7, 11, 21, 39);
    return HeaderLayout::kShort;
  }
  // NNNNN/NNNNN, one blank, the member ID, two blanks.
  if (BytesIn(line, 1, 5, '0', '9') && ByteIn(line, 6, '/', '/') &&
      BytesIn(line, 7, 11, '0', '9') && ByteIn(line, 12, ' ', ' ') &&
      BytesIn(line, 13, 15, 'A', 'Z') && BytesIn(line, 16, 20, '0', '9') &&
      BytesIn(line, 21, 22, ' ', ' ')) {
    TakeHeader(state, line, 11, 13, 23, 40);
    return HeaderLayout::kLong;
  }
  return HeaderLayout::kNone;
}

std::string PromptAnswer(std::string_view line) {
  if (line == kPrompt || !StartsWith(line, kPrompt)) return "";
  std::string_view answer = line.substr(kPrompt.size());
  while (!answer.empty() && answer.front() == ' ') answer.remove_prefix(1);
  return AfterLastBackspace(LowerAscii(answer));
}

void CaptureConferenceLine(TrackerState& state, std::string_view raw) {
  // An empty line inside a message is part of it.
  if (raw.empty() && state.ArticleOpen) {
    WriteBodyLine(state, raw);
    return;
  }

  const std::string line = DeleteFirst(raw, kScreenClear);
  for (const ScreenText& screen : kScreenTexts) {
    if (!Matches(screen, line)) continue;
    if (screen.action == Action::kEndArticle) CloseArticle(state);
    if (screen.action == Action::kContinuePrompt)
      state.ContinuePromptSeen = true;
    return;
  }

  // The line after a continue prompt is its answer: Enter goes on with the
  // message, S skips to the next one.
  if (state.ContinuePromptSeen) {
    const std::string answer = PromptAnswer(line);
    if (answer.empty()) {
      state.ContinuePromptSeen = false;
      return;
    }
    if (answer == "s") {
      CloseArticle(state);
      return;
    }
  } else if (line == kPrompt) {
    return;
  }

  // The echo of the room chosen from the conference menu.
  if (TakePendingNumber(line, state.RoomNumberPending, state.RoomNumber))
    return;

  if (StartsWith(line, kRoomHeading)) {
    CloseArticle(state);
    const size_t first = kRoomHeading.size() + 1;
    const size_t blank = FindText(line, " ");
    state.RoomNumber =
        blank > first ? std::string(Columns(line, first, blank - 1)) : "";
    return;
  }

  for (std::string_view ender : kArticleEnders) {
    if (StartsWith(line, ender)) {
      CloseArticle(state);
      return;
    }
  }

  if (ClassifyHeaderLine(state, line) != HeaderLayout::kNone) {
    CloseArticle(state);
    OpenArticle(state, ArticleKind::kMessage, line);
    state.CaptureOn = true;
    return;
  }

  if (state.ArticleOpen && state.CaptureOn) WriteBodyLine(state, line);
}
