// The script generator's run: its command line, which request mailbox each
// pass reads, how the mails of a mailbox are told apart, and the two passes.
//
// The download pass reads a "Down load Data" mailbox line by line, without
// code conversion and with its state carried from mail to mail, and appends
// every "Down: " line that has its own "# Size : " line to the request list and
// a line with the mail's date, sender, request and size to the download log; it
// ends by writing the download script. The message pass reads an "Up load Data"
// mailbox, its lines whole, through the kanji conversion, and appends one entry
// per mail to the message file: "Mes: " and the X-Newsgroups value, "Subject: "
// and the X-Subject value, the body in Shift-JIS; "/E" between two entries and
// after the run's last. Encoded words are decoded in a mail's header lines
// only: the body is the user's text, written as it stands, as a mail reader
// shows it. A mail with a header line whose encoded word cannot be decoded is
// set aside: it stays in the backup and the pass goes on with the others. Each
// pass takes its mailbox as scriptgen/take.h says, and passes over a mail
// delivered twice or set aside as scriptgen/repeats.h says.
//
// A mail is written by others: every control byte of its lines (decoded or
// not), that is every byte below 0x20 but TAB, and 0x7F, stands as "?" in
// what the passes write, so no mail makes a line or a screen sequence of
// its own in the files the call is driven from.
#ifndef MORVANE_SCRIPTGEN_GENERATOR_H_
#define MORVANE_SCRIPTGEN_GENERATOR_H_

#include <string>
#include <string_view>
#include <vector>

#include "scriptgen/take.h"

inline constexpr std::string_view kGeneratorVersion = "0.2.0";

struct GeneratorOptions {
  bool MailboxFileGiven = false;  // -f
  bool MailboxUserGiven = false;  // -u
  bool DownloadsOnly = false;     // -l
  bool MessagesOnly = false;      // -m
  std::string MailboxFile;
  std::string MailboxUser;
};

// The option loop and its checks; prints the version, usage or check
// message and ends the program with exit code 0 where one applies.
GeneratorOptions ParseGeneratorOptions(int argc, char** argv);

// The run: the start line, a stopped run's take finished, the passes of the
// options, the end line. Returns the exit code: kExitFile when a mailbox
// was refused (FindMailbox), else kExitRefused when a mail was set aside,
// else kExitOk.
[[nodiscard]] int RunGenerator(const GeneratorOptions& options);

// SpoolDir, "\mail\", the user and ".txt".
std::string UserMailbox(std::string_view user);

// The two passes as a take runs them (TakePasses in scriptgen/take.h).
[[nodiscard]] MailsToPassOver CheckPassInput(PassKind kind,
                                             std::string_view mailbox);
void RunPass(PassKind kind, TextFile& mailbox, std::vector<TakeOutput>& outputs,
             const MailsToPassOver& mails);
inline constexpr TakePasses kGeneratorPasses = {CheckPassInput, RunPass};

// How a pass ended.
enum class PassEnd {
  kDone,      // its mailbox taken whole, or not there
  kSetAside,  // taken, with mails set aside
  kRefused,   // its mailbox is no plain file and was left in place
};
// Each pass takes its mailbox when it is there.
PassEnd ScanDownloadRequests(std::string_view mailbox);
PassEnd ScanMessages(std::string_view mailbox);

// "Jan" to "Dec" give "01" to "12"; any other text "00".
[[nodiscard]] std::string MonthNumber(std::string_view name);
// The YY-MM-DD HH:MM:SS form of a "Date: " line, read as blank-separated
// fields: weekday, day, month name, year, time.
[[nodiscard]] std::string RequestDateOf(std::string_view date_line);

// The state of the download pass, emptied when the pass starts.
struct DownloadPassState {
  std::string RequestDate;
  std::string RequestFrom;
  std::string RequestSize;  // the size bytes not yet used by a "Down: "
};
// Takes a mailbox line, its control bytes masked, into the download pass.
void TakeRequestLine(DownloadPassState& state, std::string_view raw_line,
                     TakeOutput& request_list, TakeOutput& download_log);

struct MessagePassState {
  bool InHeader = false;
  bool Copying = false;
  bool EntryWritten = false;
  std::string PendingSubject;
  std::string PendingGroups;
};
// A mailbox line as the message pass sees it, converted to Shift-JIS and
// its control bytes masked: a header line (one read while a mail's header
// is) with its encoded words decoded, any other line as it stands. False
// when a header line's encoded word cannot be decoded (line is then the
// line undecoded).
[[nodiscard]] bool MessageLineOf(std::string_view raw_line, bool header_line,
                                 std::string& line);
// Takes a line as MessageLineOf gives it into the message file.
void TakeMessageLine(MessagePassState& state, std::string_view line,
                     TakeOutput& message_file);

#endif  // MORVANE_SCRIPTGEN_GENERATOR_H_
