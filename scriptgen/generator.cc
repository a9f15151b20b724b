// The script generator's command line, run order and mailbox passes.

#include "scriptgen/generator.h"

#include <vector>

#include "common/config.h"
#include "common/dates.h"
#include "common/exit_codes.h"
#include "common/kanji.h"
#include "common/mime_decode.h"
#include "common/options.h"
#include "common/printable.h"
#include "common/sjis.h"
#include "common/stop.h"
#include "common/text.h"
#include "scriptgen/repeats.h"
#include "scriptgen/script.h"
#include "scriptgen/separator.h"

namespace {

constexpr char kSynopsis[] =
    " [-v] | [-l|m] [-u UserName] | [-l|m] [-f FileName]";
constexpr std::string_view kCharset = "ISO-2022-JP";

std::string ShortText(std::string text) {
  if (text.size() > kShortText) text.resize(kShortText);
  return text;
}

// The mailbox a pass reads under the options, in their table's order.
std::string ChosenMailbox(const GeneratorOptions& options,
                          std::string_view default_user) {
  if (options.MailboxFileGiven) return options.MailboxFile;
  if (options.MailboxUserGiven) return UserMailbox(options.MailboxUser);
  return UserMailbox(default_user);
}

}  // namespace

GeneratorOptions ParseGeneratorOptions(int argc, char** argv) {
  GeneratorOptions options;
  // -u before -f: an empty -u is said first.
  const OptionRow rows[] = {
      {.letter = 'u',
       .flag = &options.MailboxUserGiven,
       .value = &options.MailboxUser},
      {.letter = 'f',
       .flag = &options.MailboxFileGiven,
       .value = &options.MailboxFile},
      {.letter = 'l', .flag = &options.DownloadsOnly},
      {.letter = 'm', .flag = &options.MessagesOnly},
  };
  ReadOptions(
      {.version = kGeneratorVersion, .synopsis = kSynopsis, .rows = rows}, argc,
      argv);
  if ((options.MailboxFileGiven || options.MailboxUserGiven) &&
      !options.DownloadsOnly && !options.MessagesOnly)
    Stop(ShortLine(": -f か -u を指定したならば -l か -m を指定して下さい."_sj),
         kExitOk);
  return options;
}

int RunGenerator(const GeneratorOptions& options) {
  DosPrintLine(ShortLine(": start"));
  // A run that stopped part-way is finished first, so that the request
  // list is whole and every mailbox taken before this run's passes begin.
  FinishStoppedRebuild();
  bool set_aside = FinishStoppedTake(kGeneratorPasses) > 0;
  bool refused = false;
  auto note = [&](PassEnd end) {
    set_aside |= end == PassEnd::kSetAside;
    refused |= end == PassEnd::kRefused;
  };
  if (options.DownloadsOnly) {
    note(ScanDownloadRequests(ChosenMailbox(options, DownUserSetting())));
  } else if (options.MessagesOnly) {
    note(ScanMessages(ChosenMailbox(options, UpUserSetting())));
  } else {
    note(ScanDownloadRequests(UserMailbox(DownUserSetting())));
    note(ScanMessages(UserMailbox(UpUserSetting())));
  }
  DosPrintLine(ShortLine(": end"));
  return refused ? kExitFile : set_aside ? kExitRefused : kExitOk;
}

std::string UserMailbox(std::string_view user) {
  return SpoolDirSetting() + "\\mail\\" + std::string(user) + ".txt";
}

namespace {

// A pass over the mailbox, as FindMailbox finds it.
PassEnd ScanMailbox(PassKind kind, std::string_view mailbox) {
  const MailboxFound found = FindMailbox(mailbox);
  if (found == MailboxFound::kRefused) return PassEnd::kRefused;
  if (found == MailboxFound::kMissing) return PassEnd::kDone;
  return TakeMailbox(kGeneratorPasses, kind, mailbox) > 0 ? PassEnd::kSetAside
                                                          : PassEnd::kDone;
}

// The message pass reads each line whole: a reply's long line reaches the
// message file as the user wrote it.
bool ReadMessageLine(TextFile& mailbox, std::string& line) {
  return DosReadLine(mailbox, line, kWholeLine);
}

}  // namespace

PassEnd ScanDownloadRequests(std::string_view mailbox) {
  const PassEnd end = ScanMailbox(PassKind::kDownloads, mailbox);
  // Requests left from earlier runs make a script even without a mailbox.
  WriteDownloadScript();
  return end;
}

PassEnd ScanMessages(std::string_view mailbox) {
  return ScanMailbox(PassKind::kMessages, mailbox);
}

MailsToPassOver CheckPassInput(PassKind kind, std::string_view mailbox) {
  TextFile box;
  OpenMailOrStop(box, mailbox);
  MailSurvey survey;
  std::string line, seen;
  if (kind == PassKind::kDownloads) {
    while (DosReadLine(box, line)) SurveyLine(survey, line, line);
  } else {
    // The whole mailbox is read before the pass writes anything: a mail
    // whose header cannot be decoded is set aside before its entry begins.
    while (ReadMessageLine(box, line)) {
      const bool readable = MessageLineOf(line, survey.bounds.in_header, seen);
      SurveyLine(survey, line, seen);
      if (!readable) SetAsideThisMail(survey);
    }
  }
  CloseOrStop(box);
  return EndSurvey(survey);
}

void RunPass(PassKind kind, TextFile& mailbox, std::vector<TakeOutput>& outputs,
             const MailsToPassOver& mails) {
  MailSkip skip;
  std::string line;
  if (kind == PassKind::kDownloads) {
    DownloadPassState state;
    while (DosReadLine(mailbox, line)) {
      if (!PassedOver(skip, mails, line))
        TakeRequestLine(state, line, outputs[0], outputs[1]);
    }
    return;
  }
  MessagePassState state;
  std::string seen;
  while (ReadMessageLine(mailbox, line)) {
    // A line that cannot be decoded belongs to a mail set aside, which is
    // passed over.
    (void)MessageLineOf(line, skip.bounds.in_header, seen);
    if (!PassedOver(skip, mails, seen))
      TakeMessageLine(state, seen, outputs[0]);
  }
  if (state.EntryWritten) WriteTakeLine(outputs[0], "/E");
}

std::string MonthNumber(std::string_view name) {
  for (int month = 1; month <= 12; ++month)
    if (name == MonthName(month)) return TwoDigits(month);
  return "00";
}

std::string RequestDateOf(std::string_view date_line) {
  std::string_view rest =
      date_line.substr(std::min<size_t>(6, date_line.size()));
  size_t at = 0;
  NextField(rest, at);  // the weekday
  std::string day(NextField(rest, at));
  std::string_view month = NextField(rest, at);
  std::string_view year = NextField(rest, at);
  std::string_view time = NextField(rest, at);
  if (day.size() == 1) day.insert(0, "0");
  if (year.size() > 2) year = year.substr(year.size() - 2);
  return ShortText(std::string(year) + "-" + MonthNumber(month) + "-" + day +
                   " " + std::string(time));
}

void TakeRequestLine(DownloadPassState& state, std::string_view raw_line,
                     TakeOutput& request_list, TakeOutput& download_log) {
  // What a mail's line brings into the list and the log is shown on
  // screens and read as lines there: no control byte of it goes in.
  const std::string line = Printable(raw_line);
  if (StartsWith(line, "Date: ")) {
    state.RequestDate = RequestDateOf(line);
  } else if (StartsWith(line, "From: ")) {
    size_t at = line.find('@');
    state.RequestFrom = at == std::string::npos ? line : line.substr(at + 1);
  } else if (StartsWith(line, "# Size : ")) {
    state.RequestSize = line.substr(9, 7);
  } else if (StartsWith(line, "Down: ")) {
    if (!state.RequestSize.empty()) {
      WriteTakeLine(
          download_log,
          ShortText(state.RequestDate + " " + state.RequestFrom + " (" +
                    line.substr(6) + ") $" + state.RequestSize));
      WriteTakeLine(request_list, line);
    }
    state.RequestSize.clear();
  }
}

bool MessageLineOf(std::string_view raw_line, bool header_line,
                   std::string& line) {
  bool readable = true;
  if (!header_line || !TryDecodeEncodedWords(raw_line, kCharset, line)) {
    readable = !header_line;
    line = JisToSjis(raw_line);
  }
  // Decoded, a line may hold any byte: a CR or LF out of an encoded word
  // would end the line early in the message file, so none is let through.
  MaskControls(line);
  return readable;
}

void TakeMessageLine(MessagePassState& state, std::string_view line,
                     TakeOutput& message_file) {
  if (!state.InHeader) {
    state.PendingSubject.clear();
    state.PendingGroups.clear();
    state.InHeader = IsSeparatorLine(line);
    if (state.InHeader) state.Copying = false;
  }
  if (state.InHeader && line.empty()) {
    state.InHeader = false;
    state.Copying = true;
  }
  if (state.InHeader) {
    if (StartsWith(line, "X-Subject: ")) {
      state.PendingSubject = std::string(line.substr(11));
      return;
    }
    if (StartsWith(line, "X-Newsgroups: ")) {
      state.PendingGroups = std::string(line.substr(14));
      return;
    }
    if (!state.PendingGroups.empty() && !state.PendingSubject.empty()) {
      if (state.EntryWritten) WriteTakeLine(message_file, "/E");
      WriteTakeLine(message_file, "Mes: " + state.PendingGroups);
      WriteTakeLine(message_file, "Subject: " + state.PendingSubject);
      state.PendingSubject.clear();
      state.PendingGroups.clear();
      state.EntryWritten = true;
      return;
    }
  }
  if (state.Copying) WriteTakeLine(message_file, line);
}
