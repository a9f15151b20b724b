// The screen tracker: which screen of the service each log line belongs to.
//
// Lines come as the service sent them, with the echo of what was typed after
// the prompt character "＞". Every test below is on bytes; a line may be
// empty, cut short or hold any bytes, so columns are taken through Columns and
// WithoutLast, which give an empty text past the end of the line.

#include "converter/tracker.h"

#include "common/sjis.h"
#include "common/text.h"
#include "converter/article.h"
#include "converter/bill.h"
#include "converter/conference.h"
#include "converter/library.h"
#include "converter/mail.h"

namespace {

constexpr std::string_view kTopPrompt =
    "番号またはコマンド (改行でトップメニュー)"_sj;
constexpr std::string_view kCallCleared = "Host requested clearing the call";
constexpr std::string_view kForumMenu = "1:フォーラム概要"_sj;
constexpr std::string_view kMailMenu = "電子メール（1:受信　2:送信"_sj;
constexpr std::string_view kSubjectLabel = "題名："_sj;
constexpr std::string_view kBannerOpen = "＜"_sj;
constexpr std::string_view kUpperRoomCommand = "＞MREAD ROOM:"_sj;
constexpr std::string_view kMenuOff = "＞SET MENU OFF"_sj;

// The text without its last byte; empty for an empty text.
std::string_view WithoutLast(std::string_view text) {
  return text.empty() ? text : text.substr(0, text.size() - 1);
}

// The text up to its first blank, or all of it.
std::string_view UpToBlank(std::string_view text) {
  return text.substr(0, text.find(' '));
}

// What follows the first word of a command and the blanks after it.
std::string_view Argument(std::string_view command) {
  size_t blank = command.find(' ');
  if (blank == std::string_view::npos) return {};
  size_t start = command.find_first_not_of(' ', blank);
  return start == std::string_view::npos ? std::string_view()
                                         : command.substr(start);
}

// The screens a call moves between. kAway is a go, myforum or bye command on
// its way to another place: the service may refuse it and stay where it was,
// so the forum's screens and billing stay on until the next screen shows (a
// forum banner, the mail screens, a menu choice or a command of a screen). A
// forum's menu may show over its conference or library.
enum class Screen { kAway, kForum, kConference, kLibrary, kMail, kBill };

// The one place screens exclude each other: ends the open article, leaves
// the mail screens (a mail being read with them, unless the mail screens show
// again) and, for every screen but kAway, the conference, the data library
// and billing, and enters the screen to. A billing mail is started by its
// own capture, which takes the work file.
void SwitchScreen(TrackerState& state, Screen to) {
  state.ScreenSeen = true;
  CloseArticle(state);
  state.MailListMode = false;
  if (to != Screen::kMail) state.MailOpen = false;
  if (to == Screen::kAway) return;
  state.ConferenceMode = state.RoomNumberPending = false;
  state.LibraryMode = state.LibraryNumberPending = false;
  state.DateScanMode = state.CaptureOn = false;
  state.BillMode = false;
  switch (to) {
    case Screen::kAway:  // returned above; named so that every screen is
      break;             // handled, as the compiler checks
    case Screen::kForum:
      state.ForumMenuActive = true;
      break;
    case Screen::kConference:
      state.ConferenceMode = true;
      break;
    case Screen::kLibrary:
      state.LibraryMode = true;
      break;
    case Screen::kMail:
      state.MailListMode = true;
      break;
    case Screen::kBill:
      state.ForumMenuActive = false;
      break;
  }
}

// "＜title＞" and 4 bytes, then the forum's code: selects the forum and leaves
// every screen of the one before. A banner without "＞" or without a code is
// left alone.
void TakeBanner(TrackerState& state, std::string_view line) {
  std::string_view rest = line.substr(kBannerOpen.size());
  size_t close = FindText(line, kPrompt);
  if (close < 3 || close + 4 > rest.size()) return;
  SwitchScreen(state, Screen::kForum);
  state.ForumTitle = std::string(rest.substr(0, close - 3));
  state.ForumCode = LowerAscii(Columns(rest, close + 4));
}

// An echo at the forum's menu. True when the line is done with.
bool TakeMenuAnswer(TrackerState& state, std::string_view line) {
  if (line == kPrompt) return true;
  if (StartsWith(line, kUpperRoomCommand)) {
    std::string_view typed =
        WithoutLast(Columns(line, kUpperRoomCommand.size() + 1));
    SwitchScreen(state, Screen::kConference);
    state.RoomNumber = std::string(UpToBlank(typed));
    return true;
  }
  if (!StartsWith(line, kPrompt)) return false;
  if (line != kMenuOff) state.ForumMenuActive = false;
  std::string_view answer = line.substr(kPrompt.size());
  // Choosing the conference leaves the library and the other way round, so
  // that the dispatch (library first) gives the lines to the screen shown.
  if (answer == "3") {  // the conference
    SwitchScreen(state, Screen::kConference);
    state.RoomNumberPending = true;
    return true;
  }
  if (answer == "4") {  // the data library
    SwitchScreen(state, Screen::kLibrary);
    state.LibraryNumberPending = true;
    return true;
  }
  return false;
}

}  // namespace

void TrackLine(TrackerState& state, std::string_view line) {
  if (!line.empty() && line[0] == '\n') line.remove_prefix(1);
  if (StartsWith(line, kTopPrompt)) {
    state.ScreenSeen = true;
    return;
  }
  if (StartsWith(line, kCallCleared)) ResetTracker(state);

  if (StartsWith(line, kForumMenu)) {
    state.ScreenSeen = true;
    state.ForumMenuActive = true;
    state.DateScanMode = false;
    return;
  }
  if (StartsWith(line, kMailMenu)) {
    // The mail screens show: a forum's conference or library is left, so
    // that the mail's lines reach the mail capture.
    SwitchScreen(state, Screen::kMail);
    return;
  }

  // The subject line: 4 bytes, the label, then the subject (which may be
  // empty).
  if (state.MailListMode && !state.MailOpen && line.size() > 4 &&
      StartsWith(line.substr(4), kSubjectLabel)) {
    StartMail(state, line);
    return;
  }
  if (state.MailListMode && !line.empty()) state.LastMailLine = line;

  if (StartsWith(line, kBannerOpen)) {
    TakeBanner(state, line);
    return;
  }
  if (state.ForumMenuActive && TakeMenuAnswer(state, line)) return;
  if (RecogniseCommand(state, line)) return;
  if (state.CallEnded) return;

  if (state.LibraryMode)
    CaptureLibraryLine(state, line);
  else if (state.ConferenceMode)
    CaptureConferenceLine(state, line);
  else if (state.MailOpen)
    CaptureMailLine(state, line);
  else if (state.BillMode)
    CaptureBillLine(state, line);
}

bool RecogniseCommand(TrackerState& state, std::string_view line) {
  if (line == kPrompt || !StartsWith(line, kPrompt)) return false;
  std::string command = LowerAscii(line.substr(kPrompt.size()));
  std::string_view argument = Argument(command);

  if (StartsWith(command, "lib ")) {
    SwitchScreen(state, Screen::kLibrary);
    state.LibraryNumber = AfterLastBackspace(argument);
    return true;
  }
  if (StartsWith(command, "mread room:")) {
    // The room command is also a conference screen line: not consumed.
    std::string_view typed = WithoutLast(Columns(command, 12));
    SwitchScreen(state, Screen::kConference);
    state.RoomNumber = std::string(UpToBlank(typed));
    return false;
  }
  if (StartsWith(command, "mes ")) {  // a given room
    SwitchScreen(state, Screen::kConference);
    state.RoomNumber = AfterLastBackspace(argument);
    return true;
  }
  if (StartsWith(command, "mes")) {  // the room is asked for next
    SwitchScreen(state, Screen::kConference);
    state.RoomNumberPending = true;
    return true;
  }

  // A download is not part of a list.
  if (StartsWith(command, "down all")) state.CaptureOn = false;
  if (StartsWith(command, "bye")) state.CallEnded = true;
  if (StartsWith(command, "go bill")) {
    // A mail being read is left, as at any other go command, so that its
    // lines do not run into the bill.
    SwitchScreen(state, Screen::kBill);
    StartBillMail(state);
    return true;
  }
  if (StartsWith(command, "go ") || StartsWith(command, "myforum") ||
      StartsWith(command, "bye")) {
    // The place is left only when the service shows another screen.
    SwitchScreen(state, Screen::kAway);
    return true;
  }
  return false;
}
