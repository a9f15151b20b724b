// Queue submission: the header walk, the body with its attachment parts, and
// the queue pairs.
#include "common/submit.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/dates.h"
#include "common/exit_codes.h"
#include "common/header_words.h"
#include "common/kanji.h"
#include "common/news.h"
#include "common/queue.h"
#include "common/sjis.h"
#include "common/stop.h"
#include "common/text.h"

namespace {

constexpr std::string_view kCharset = "ISO-2022-JP";

// How much of one message line is read. The programs build header lines
// longer than a screen line ("Forum-Name: " and a full forum title), and
// those go to the queue whole; the bound keeps memory flat on a file that
// has no line ends.
constexpr size_t kMessageLine = 64 * 1024;

enum HeaderKind {
  kNoKind,
  kMessageId,
  kDate,
  kSubject,
  kBcc,
  kCc,
  kReturnPath,
  kFrom,
  kTo,
  kSender,
  kMimeVersion,
  kContentType,
  kContentTransferEncoding,
  kNewsgroups,
  kKindCount
};

// The names a header line is recognised by, upper-cased as lines are
// compared.
struct HeaderName {
  HeaderKind kind;
  std::string_view upper;
};
constexpr HeaderName kHeaderNames[] = {
    {kMessageId, "MESSAGE-ID: "},
    {kDate, "DATE: "},
    {kSubject, "SUBJECT: "},
    {kBcc, "BCC: "},
    {kCc, "CC: "},
    {kReturnPath, "RETURN-PATH: "},
    {kFrom, "FROM: "},
    {kTo, "TO: "},
    {kSender, "SENDER: "},
    {kMimeVersion, "MIME-VERSION: "},
    {kContentType, "CONTENT-TYPE: "},
    {kContentTransferEncoding, "CONTENT-TRANSFER-ENCODING: "},
    {kNewsgroups, "NEWSGROUPS: "},
};

// One call's state; nothing of it outlives the call.
struct Submission {
  AttachmentMarkers markers = AttachmentMarkers::kIgnore;
  DosDateTime now;
  uint32_t random = 0;
  std::string user;         // USER, or the program name
  std::string domain;       // Hostname "." Domainname
  std::string own_address;  // user "@" domain
  std::string boundary;
  std::array<bool, kKindCount> seen{};
  HeaderKind current = kNoKind;
  std::string sender;  // empty until a "From: " line
  std::vector<std::string> recipients;
  bool mime_input = false;
  bool multipart = false;
  bool text_part_open = true;
  std::string first_number;  // of the first pair, taken under the queue lock
};

MimePartWriter mime_part_writer = nullptr;

HeaderKind KindOf(std::string_view line) {
  // The longest name is 27 bytes: so much of the line, upper-cased in place.
  char bytes[27];
  const size_t size = std::min(line.size(), sizeof bytes);
  for (size_t i = 0; i < size; ++i)
    bytes[i] = line[i] >= 'a' && line[i] <= 'z'
                   ? static_cast<char>(line[i] - 32)
                   : line[i];
  const std::string_view upper(bytes, size);
  for (const HeaderName& name : kHeaderNames)
    if (StartsWith(upper, name.upper)) return name.kind;
  return kNoKind;
}

// Whether the added headers hold a Message-Id, which names the message's
// first pair: a mail without one of its own.
bool AddsMessageId(const Submission& s) {
  return !s.seen[kNewsgroups] && !s.seen[kMessageId];
}

// A line with the CR and LF bytes inside it made blanks.
std::string Flattened(std::string_view line) {
  std::string flat(line);
  std::replace(flat.begin(), flat.end(), '\r', ' ');
  std::replace(flat.begin(), flat.end(), '\n', ' ');
  return flat;
}

void Prescan(Submission& s, TextFile& in) {
  RewindOrStop(in);
  std::string line;
  bool header = true;
  while (DosReadLine(in, line, kMessageLine)) {
    if (header) {
      if (line.empty()) {
        header = false;
        // Without markers to honour, the body has nothing to look for.
        if (s.markers == AttachmentMarkers::kIgnore) break;
      } else if (IsHeaderLine(line) &&
                 StartsWith(UpperAscii(line.substr(0, 14)), "MIME-VERSION: "))
        s.mime_input = true;
    } else if (s.markers == AttachmentMarkers::kHonour &&
               IsAttachmentMarker(line)) {
      s.multipart = true;
      break;
    }
  }
}

void OpenTextPart(Submission& s, TextFile& work) {
  DosWriteLine(work, "");
  DosWriteLine(work, "--" + s.boundary);
  DosWriteLine(work,
               "Content-Type: text/plain; charset=" + std::string(kCharset));
  DosWriteLine(work, "");
  s.text_part_open = true;
}

void WriteHeaderLine(Submission& s, TextFile& work, std::string_view text) {
  const std::string flat = Flattened(text);
  const std::string_view line = flat;
  const HeaderKind kind = KindOf(line);
  if (kind != kNoKind) {
    s.seen[kind] = true;
    s.current = kind;
    if (kind == kFrom) {
      std::string_view value = line.substr(line.find(':') + 1);
      value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
      s.sender = AddressOf(value);
      if (s.sender.empty()) s.sender = s.own_address;
    }
  } else if (IsHeaderLine(line)) {
    s.current = kNoKind;
  }
  if (s.current == kTo || s.current == kCc || s.current == kBcc)
    CollectRecipients(line, s.recipients);
  if (s.current == kBcc) return;
  if (s.mime_input)
    DosWriteLine(work, line);
  else
    WriteEncodedHeader(work, line, kCharset);
}

// REQUIRES: the first pair's number is taken when a Message-Id is added.
void WriteAddedHeaders(Submission& s, TextFile& work) {
  const bool mail = !s.seen[kNewsgroups];
  if (!s.seen[kDate]) DosWriteLine(work, DateLine(s.now));
  if (!s.seen[kSubject]) DosWriteLine(work, "Subject:  none");
  if (!s.seen[kFrom]) DosWriteLine(work, "From: " + s.own_address);
  if (!s.seen[kSender] && s.sender != s.own_address)
    DosWriteLine(work, "Sender: " + s.own_address);
  if (mail && !s.seen[kReturnPath])
    DosWriteLine(work, "Return-Path: <" + s.own_address + ">");
  if (AddsMessageId(s))
    DosWriteLine(
        work, MessageIdLine(s.now, NextRandomNumber(s.random), s.first_number));
  if (s.mime_input) return;
  DosWriteLine(work, "MIME-Version: 1.0");
  if (!s.seen[kContentType]) {
    if (s.multipart)
      DosWriteLine(work, "Content-Type: multipart/mixed; boundary=\"" +
                             s.boundary + "\"");
    else
      DosWriteLine(
          work, "Content-Type: text/plain; charset=" + std::string(kCharset));
  }
  if (s.multipart && !s.seen[kContentTransferEncoding])
    DosWriteLine(work, "Content-Transfer-Encoding: 7bit");
}

void WriteBodyPiece(Submission& s, TextFile& work, std::string_view line) {
  if (s.multipart && IsAttachmentMarker(line)) {
    if (mime_part_writer != nullptr)
      mime_part_writer(work, s.boundary, line.substr(7));
    s.text_part_open = false;
    return;
  }
  if (!s.text_part_open && !line.empty()) OpenTextPart(s, work);
  WriteJisLine(work, line);
}

// A CR or LF inside the line ends it there and starts the next.
void WriteBodyLine(Submission& s, TextFile& work, std::string_view line) {
  for (;;) {
    const size_t end = FindLineBreak(line);
    WriteBodyPiece(s, work, line.substr(0, end));
    if (end == std::string_view::npos) return;
    line.remove_prefix(end + 1);
  }
}

// The recipient's mail domain for the first line of its .wrk file.
std::string DomainOf(std::string_view recipient) {
  std::string address = AddressOf(recipient);
  size_t at = address.find('@');
  return at == std::string::npos ? address : address.substr(at + 1);
}

// A mail whose To:, Cc: and Bcc: lines give no address would go nowhere:
// it is refused, before anything is asked or queued.
void RefuseWithoutAddress(const Submission& s, TextFile& work) {
  if (!s.seen[kTo] || s.seen[kNewsgroups] || !s.recipients.empty()) return;
  DosDiscard(work);
  Stop(ProgramLine("To: に宛先がありません."_sj), kExitRefused);
}

// Queues a copy of the converted message for the recipient as pair number.
void QueueCopy(const Submission& s, TextFile& work, const std::string& number,
               const std::string& recipient) {
  PairWriter pair;
  StartPair(pair, number);
  RewindOrStop(work);
  std::string line;
  while (DosReadLine(work, line, kWholeLine)) DosWriteLine(pair.txt, line);
  PlacePair(pair, Envelope{DomainOf(recipient), s.sender, recipient});
}

}  // namespace

bool IsAttachmentMarker(std::string_view line) {
  return line.size() >= 7 && UpperAscii(line.substr(0, 7)) == "{\\MIME}";
}

void SetMimePartWriter(MimePartWriter writer) { mime_part_writer = writer; }

std::string MultipartBoundary(const DosDateTime& now) {
  std::string text = "Multipart ";
  text += DayName(now.weekday);
  text += " ";
  text += MonthName(now.month);
  text += " " + TwoDigits(now.day) + "  " + TwoDigits(now.hour) + ":" +
          TwoDigits(now.minute) + ":" + TwoDigits(now.second) + " " +
          ZeroPad(static_cast<uint32_t>(now.year), 4);
  return text;
}

void CollectRecipients(std::string_view line,
                       std::vector<std::string>& recipients) {
  std::string text(line);
  for (;;) {
    size_t open = text.find('(');
    if (open == std::string::npos) break;
    size_t close = text.find(')', open + 1);
    if (close == std::string::npos) break;
    text.erase(open, close - open + 1);
  }
  if (IsHeaderLine(text)) text.erase(0, text.find(':') + 2);
  std::erase_if(text, IsBlank);
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string piece = text.substr(start, comma - start);
    size_t open = piece.find('<');
    size_t close = open == std::string::npos ? open : piece.find('>', open + 1);
    if (close != std::string::npos)
      piece = piece.substr(open + 1, close - open - 1);
    if (!piece.empty()) recipients.push_back(std::move(piece));
    start = comma + 1;
  }
}

void SubmitMessage(std::string_view file_name, AttachmentMarkers markers) {
  TextFile in;
  OpenReadOrStop(in, file_name);
  (void)SubmitOpenMessage(in, markers);
  CloseOrStop(in);
}

bool SubmitOpenMessage(TextFile& in, AttachmentMarkers markers,
                       const std::vector<std::string>& added_headers) {
  Submission s;
  s.markers = markers;
  s.now = DosClock();
  s.random = ClockSeed(s.now);
  s.user = DosGetEnv("USER");
  if (s.user.empty()) s.user = ProgramName();
  s.boundary = MultipartBoundary(s.now);
  s.domain = LocalMailDomain();
  s.own_address = s.user + "@" + s.domain;
  if (s.domain == ".") {
    Say("ドメイン名が取得出来ません."_sj);
    return false;
  }

  Prescan(s, in);
  RewindOrStop(in);
  // The converted message is held in memory (a message too long for that
  // goes to a temporary of this run's own in the queue directory).
  TextFile work;
  DosCreateScratch(work, QueueDirectory(), DosFileName(in));
  std::string line;
  bool header = true;
  while (DosReadLine(in, line, kMessageLine)) {
    if (header && !line.empty()) {
      WriteHeaderLine(s, work, line);
      continue;
    }
    if (header) {
      RefuseWithoutAddress(s, work);
      for (const std::string& added : added_headers)
        WriteHeaderLine(s, work, added);
      if (AddsMessageId(s)) {
        // The Message-Id names the first pair's number: it is taken and
        // written off under a short lock, so that no other run takes it,
        // and the queue is not held while the body's attachment dialogs
        // wait for the user. A mail without "To: " is refused below and
        // takes no number.
        LockQueue();
        s.first_number = TakeSequenceNumber();
        if (s.seen[kTo]) UseSequenceNumber(s.first_number);
        UnlockQueue();
      }
      WriteAddedHeaders(s, work);
      header = false;
      if (s.multipart) OpenTextPart(s, work);
    }
    WriteBodyLine(s, work, line);
  }
  if (s.multipart) DosWriteLine(work, "--" + s.boundary + "--");

  if (s.seen[kNewsgroups]) {
    QueueNews(work);
    DosDiscard(work);
    return true;
  }
  if (!s.seen[kTo]) {
    DosDiscard(work);
    Stop(ProgramLine("To: がありません."_sj), kExitRefused);
  }
  RefuseWithoutAddress(s, work);
  LockQueue();  // held until the pairs are in place
  if (s.first_number.empty()) s.first_number = TakeSequenceNumber();
  std::string number = s.first_number;
  for (size_t i = 0; i < s.recipients.size(); ++i) {
    if (i > 0) number = TakeSequenceNumber();
    QueueCopy(s, work, number, s.recipients[i]);
  }
  DosDiscard(work);
  UnlockQueue();
  return true;
}
