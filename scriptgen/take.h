// Taking a request mailbox: the order of steps that moves a mailbox's mails
// into the files they are appended to, and the record that lets a run
// stopped at any step be finished by the next one.
//
// A take first opens its output files (so a file that cannot be written
// stops the run with the mailbox untouched), writes the take record
// "morvane.tak" in the brastin.SpoolDir directory (the pass, the mailbox and
// the size of every output file), and then renames the mailbox to its taking
// name (BackupName with ".TAK"): from that moment the mail system delivers
// into a new mailbox and the mails being taken lie apart. The pass reads the
// taking copy and appends; then the older backup goes, the taking copy
// becomes the backup (".BAK") and the record is deleted.
//
// A pass writes the same bytes whenever it reads the same mailbox, so a
// stopped take is finished by running it again over the taking copy with
// each output's bytes beyond its recorded size passed over: they are the
// start of what the pass writes. Nothing is lost and nothing is appended
// twice, whichever step the run stopped at.
#ifndef MORVANE_SCRIPTGEN_TAKE_H_
#define MORVANE_SCRIPTGEN_TAKE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "scriptgen/repeats.h"

// An output file of a take, opened for appending. Its first skip bytes of
// output were written by an earlier run that stopped and are passed over.
struct TakeOutput {
  std::string name;
  uint64_t recorded_size = 0;  // the file's size when the take began
  uint64_t skip = 0;
  TextFile file;
};

// Appends line and CR LF, less what is still to be passed over.
void WriteTakeLine(TakeOutput& output, std::string_view line);

enum class PassKind { kDownloads, kMessages };

// What a take needs of the pass, given by its caller. check reads the whole
// mailbox before anything is written and returns the mails to pass over:
// those delivered twice and those set aside (scriptgen/repeats.h). run runs
// the pass over the open mailbox, passing those mails over and writing into
// the open outputs (the request list and the download log, or the message
// file).
struct TakePasses {
  MailsToPassOver (*check)(PassKind kind, std::string_view mailbox);
  void (*run)(PassKind kind, TextFile& mailbox,
              std::vector<TakeOutput>& outputs, const MailsToPassOver& mails);
};

// Mailboxes and their taking copies are mail that others wrote: they are
// opened with DosOpenReadMail (never through a link, never waiting on a
// FIFO, 0x1A an ordinary byte), and what is not a regular file is refused.
enum class MailboxFound { kThere, kMissing, kRefused };
// Whether the mailbox can be taken. A refused one (a FIFO, a link, a
// directory, a file that cannot be read) is said so and left in place.
[[nodiscard]] MailboxFound FindMailbox(std::string_view mailbox);
// Opens a mailbox or its taking copy for reading; stops with exit code 5
// when it cannot, with the refusal's text when it is no regular file.
void OpenMailOrStop(TextFile& file, std::string_view name);

// The take record's path and a mailbox's taking name.
std::string TakeRecordName();
std::string TakingName(std::string_view mailbox);

// The files a pass appends to: the request list and the download log, or
// the message file.
std::vector<std::string> PassOutputNames(PassKind kind);

// Takes the mailbox (which exists) into the pass's files, in the order
// above. Ends the program with exit code 5 when a file cannot be written or
// the mailbox cannot be renamed. Once the backup is made, each mail set
// aside is said in one line on standard error: the mailbox, the mail's
// number, line and Message-Id, and the backup it stays in. Returns the
// number of mails set aside.
[[nodiscard]] size_t TakeMailbox(const TakePasses& passes, PassKind kind,
                                 std::string_view mailbox);

// Finishes the take that a stopped run left, if any, as TakeMailbox does;
// a record whose taking copy is gone (the run stopped before renaming or
// after the backup) is deleted. Returns the number of mails set aside.
[[nodiscard]] size_t FinishStoppedTake(const TakePasses& passes);

// The backup step of the take: the older backup goes and the taking copy
// becomes BackupName (mailbox).
void ConsumeMailbox(std::string_view mailbox);

#endif  // MORVANE_SCRIPTGEN_TAKE_H_
