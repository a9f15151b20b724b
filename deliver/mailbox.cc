// Appending a queued message to an mbox mailbox.

#include "deliver/mailbox.h"

#include <algorithm>

#include "common/dates.h"
#include "common/mailbox_lock.h"
#include "common/text.h"

namespace {

constexpr size_t kBlock = 64 * 1024;

// How the mailbox's lines end, and whether its last line lacks its end.
struct MailboxShape {
  bool lf_lines = true;
  bool open_line = false;
};

// A new or empty mailbox has LF lines, as mail readers expect. One that
// holds mail goes on as it is read: with LF lines when its first block has
// an LF and no CR, else with CR LF.
MailboxShape ShapeOf(int fd, uint64_t size) {
  MailboxShape shape;
  if (size == 0) return shape;
  shape.lf_lines = false;
  std::string first;
  if (DosReadHeldAt(fd, 0,
                    static_cast<size_t>(std::min<uint64_t>(size, kBlock)),
                    first) &&
      !first.empty())
    shape.lf_lines = first.find('\r') == std::string::npos &&
                     first.find('\n') != std::string::npos;
  std::string last;
  if (DosReadHeldAt(fd, size - 1, 1, last) && last.size() == 1)
    shape.open_line = last[0] != '\n' && last[0] != '\r';
  return shape;
}

// Writes the mail to the locked mailbox; empty or why not.
std::string WriteMail(int fd, uint64_t size, std::string_view separator,
                      TextFile& message) {
  const MailboxShape shape = ShapeOf(fd, size);
  const std::string_view end = shape.lf_lines ? "\n" : "\r\n";
  std::string out;
  out.reserve(2 * kBlock);
  if (shape.open_line) out.append(end);
  out.append(separator).append(end);
  std::string line;
  while (DosReadLine(message, line, kWholeLine)) {
    if (StartsWith(line, "From ")) out.push_back('>');
    out.append(line).append(end);
    if (out.size() >= kBlock) {
      std::string why = DosWriteHeld(fd, out);
      if (!why.empty()) return why;
      out.clear();
    }
  }
  out.append(end);
  std::string why = DosWriteHeld(fd, out);
  return why.empty() ? DosSyncHeld(fd) : why;
}

}  // namespace

std::string SeparatorLine(std::string_view sender, const DosDateTime& now) {
  std::string day = std::to_string(now.day);
  if (day.size() < 2) day.insert(0, " ");
  return "From " + std::string(sender) + " " +
         std::string(DayName(now.weekday)) + " " +
         std::string(MonthName(now.month)) + " " + day + " " +
         ZeroPad(static_cast<uint32_t>(now.hour), 2) + ":" +
         ZeroPad(static_cast<uint32_t>(now.minute), 2) + ":" +
         ZeroPad(static_cast<uint32_t>(now.second), 2) + " " +
         std::to_string(now.year);
}

std::string AppendToMailbox(const std::string& mailbox_path,
                            std::string_view separator,
                            std::string_view message_name, int wait_seconds) {
  TextFile message;
  if (DosOpenReadMail(message, message_name) != 0)
    return std::string(message_name) + " cannot be read";
  MailboxLock lock;
  std::string why =
      LockMailbox(lock, mailbox_path, MailboxAccess::kAppend, wait_seconds);
  if (why.empty()) {
    why = WriteMail(lock.fd, lock.length, separator, message);
    if (why.empty())
      KeepAppend(lock);
    else
      why = "the mailbox cannot be written: " + why;
    UnlockMailbox(lock);  // a mail not kept is cut off again
  }
  (void)DosClose(message);
  return why;
}
