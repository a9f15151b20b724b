// Taking a request mailbox, and finishing a take that a stopped run left.

#include "scriptgen/take.h"

#include "common/config.h"
#include "common/sjis.h"
#include "common/text.h"
#include "scriptgen/files.h"
#include "scriptgen/script.h"

namespace {

constexpr std::string_view kDownloadsKind = "Down";
constexpr std::string_view kMessagesKind = "Mes";

// A mailbox that DosOpenReadMail refuses: what is not a regular file under
// its own name, or cannot be read.
std::string_view NotPlainMail() {
  return " は通常のファイルとして読めないので取り込みません."_sj;
}

bool IsMissing(int error) {
  return error == kDosFileNotFound || error == kDosPathNotFound;
}

uint64_t SizeOf(std::string_view name) {
  DosFileStamp stamp;
  return DosStampOf(name, stamp) ? stamp.size : 0;
}

// The decimal size of a record line; digits only, 0 otherwise.
uint64_t SizeText(std::string_view text) {
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9' || value > UINT64_MAX / 10 - 9) return 0;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

bool SameName(std::string_view a, std::string_view b) {
  return LowerAscii(a) == LowerAscii(b);
}

// The record: the pass, the mailbox, then one line per output: its size
// when the take began, a blank and its name.
void WriteTakeRecord(PassKind kind, std::string_view mailbox,
                     const std::vector<TakeOutput>& outputs) {
  TextFile record;
  CreateOrStop(record, TakeRecordName());
  DosWriteLine(record,
               kind == PassKind::kDownloads ? kDownloadsKind : kMessagesKind);
  DosWriteLine(record, mailbox);
  for (const TakeOutput& output : outputs)
    DosWriteLine(record,
                 std::to_string(output.recorded_size) + " " + output.name);
  CloseOrStop(record);
}

// Opens the outputs for appending; an output that has grown past its
// recorded size holds the start of what the pass writes.
void OpenOutputs(std::vector<TakeOutput>& outputs) {
  for (TakeOutput& output : outputs) {
    AppendOrCreate(output.file, output.name);
    uint64_t size = SizeOf(output.name);
    output.skip = size > output.recorded_size ? size - output.recorded_size : 0;
  }
}

// A Message-Id as a line of ours shows it: printable ASCII, 100 bytes at
// most.
std::string ShownId(std::string_view id) {
  std::string shown(id.substr(0, 100));
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 ||
        static_cast<unsigned char>(c) > 0x7E)
      c = '?';
  return shown;
}

void SaySetAside(std::string_view mailbox, const SetAsideMail& mail) {
  std::string which = "mail " + std::to_string(mail.number) + " (line " +
                      std::to_string(mail.line);
  if (!mail.id.empty()) which += ", Message-Id " + ShownId(mail.id);
  DosPrintErrorLine(ShortLine(
      ": " + DosHostPath(mailbox) + ": " + which +
      ") set aside: an encoded word in its header cannot be decoded; it "
      "stays in " +
      DosHostPath(BackupName(mailbox))));
}

// Reads the taking copy through the pass into the outputs, closes all and
// replaces the backup by the taking copy; then the record goes and the
// mails set aside are said. Returns their number.
size_t RunTake(const TakePasses& passes, PassKind kind,
               std::string_view mailbox, std::vector<TakeOutput>& outputs,
               const MailsToPassOver& mails) {
  TextFile box;
  OpenMailOrStop(box, TakingName(mailbox));
  passes.run(kind, box, outputs, mails);
  CloseOrStop(box);
  for (TakeOutput& output : outputs) CloseOrStop(output.file);
  ConsumeMailbox(mailbox);
  EraseQuiet(TakeRecordName());
  for (const SetAsideMail& mail : mails.set_aside) SaySetAside(mailbox, mail);
  return mails.set_aside.size();
}

}  // namespace

MailboxFound FindMailbox(std::string_view mailbox) {
  TextFile box;
  const int error = DosOpenReadMail(box, mailbox);
  if (error == kDosDone) {
    CloseOrStop(box);
    return MailboxFound::kThere;
  }
  if (IsMissing(error)) return MailboxFound::kMissing;
  DosPrintLine(
      ShortLine(": " + std::string(mailbox) + std::string(NotPlainMail())));
  return MailboxFound::kRefused;
}

void OpenMailOrStop(TextFile& file, std::string_view name) {
  const int error = DosOpenReadMail(file, name);
  if (error == kDosDone) return;
  StopOnFile(name,
             IsMissing(error) ? " の入力が出来ません."_sj : NotPlainMail());
}

void WriteTakeLine(TakeOutput& output, std::string_view line) {
  std::string bytes(line);
  bytes.append("\r\n");
  if (output.skip >= bytes.size()) {
    output.skip -= bytes.size();
    return;
  }
  DosWrite(output.file, std::string_view(bytes).substr(output.skip));
  output.skip = 0;
}

std::string TakeRecordName() { return BrastinSpoolSetting() + "morvane.tak"; }

std::string TakingName(std::string_view mailbox) {
  std::string name = BackupName(mailbox);
  name.replace(name.size() - 3, 3, "TAK");
  return name;
}

std::vector<std::string> PassOutputNames(PassKind kind) {
  if (kind == PassKind::kDownloads)
    return {RequestListName(), DownLogSetting()};
  return {MessageFileName()};
}

size_t TakeMailbox(const TakePasses& passes, PassKind kind,
                   std::string_view mailbox) {
  const std::vector<std::string> output_names = PassOutputNames(kind);
  // The mail system appends to the mailbox under the same lock: held from
  // the check to the rename, no mail is half in what is taken, and none is
  // written into the mailbox after it was renamed away.
  MailboxLock lock;
  std::string why = LockMailbox(lock, DosHostPath(mailbox),
                                MailboxAccess::kRead, kLockWaitSeconds);
  if (!why.empty()) {
    DosPrintLine(ShortLine(": " + why));
    StopOnFile(mailbox, " のロックが出来ません."_sj);
  }
  const MailsToPassOver mails = passes.check(kind, mailbox);
  std::vector<TakeOutput> outputs(output_names.size());
  for (size_t i = 0; i < outputs.size(); ++i) {
    outputs[i].name = output_names[i];
    outputs[i].recorded_size = SizeOf(output_names[i]);
  }
  OpenOutputs(outputs);
  WriteTakeRecord(kind, mailbox, outputs);
  std::string taking = TakingName(mailbox);
  if (!SameName(mailbox, taking)) RenameOrStop(mailbox, taking);
  UnlockMailbox(lock);
  return RunTake(passes, kind, mailbox, outputs, mails);
}

size_t FinishStoppedTake(const TakePasses& passes) {
  TextFile record;
  if (!TryOpenRead(record, TakeRecordName())) return 0;
  std::string kind, mailbox, line;
  DosReadLine(record, kind, kWholeLine);
  DosReadLine(record, mailbox, kWholeLine);
  std::vector<TakeOutput> outputs;
  while (DosReadLine(record, line, kWholeLine)) {
    size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    TakeOutput& output = outputs.emplace_back();
    output.recorded_size = SizeText(line.substr(0, blank));
    output.name = line.substr(blank + 1);
  }
  CloseOrStop(record);
  bool known = kind == kDownloadsKind || kind == kMessagesKind;
  if (!known || mailbox.empty() || !DosIsFile(TakingName(mailbox))) {
    // The run stopped before the mailbox was renamed, or after its backup
    // was made: there is nothing left to take.
    EraseQuiet(TakeRecordName());
    return 0;
  }
  PassKind pass =
      kind == kDownloadsKind ? PassKind::kDownloads : PassKind::kMessages;
  std::vector<std::string> names = PassOutputNames(pass);
  if (outputs.size() != names.size()) {
    // A record damaged from outside: the pass's files of today's settings,
    // taken as they stand.
    outputs.clear();
    outputs.resize(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      outputs[i].name = names[i];
      outputs[i].recorded_size = SizeOf(names[i]);
    }
  }
  const MailsToPassOver mails = passes.check(pass, TakingName(mailbox));
  OpenOutputs(outputs);
  return RunTake(passes, pass, mailbox, outputs, mails);
}

void ConsumeMailbox(std::string_view mailbox) {
  std::string backup = BackupName(mailbox);
  EraseQuiet(backup);
  RenameOrStop(TakingName(mailbox), backup);
}
