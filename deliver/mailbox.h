// The mailbox writer: appends one queued message to a local mailbox file as
// an mbox mail, the form brastin and mail readers read.
//
// A mail is a separator line "From " SENDER " " and the date in asctime form
// (Japan time, "Sun Jun  5 09:03:07 1994"), the message lines with every
// line that begins with "From " quoted as ">From ", and an empty line. A new
// mailbox has LF line ends, as mbox readers expect; a mailbox that holds
// mail goes on with the line ends it has (LF when its first block has LF
// line ends and no CR, else CR LF), so that brastin reads it whole. The
// message is read as mail others wrote (no link followed, no FIFO waited
// for, 0x1A a byte like any other). The mailbox is locked while it is
// written (the mailbox lock of host/host.h) and reaches the disk before the
// append counts as done; an append that fails, and one that the program's end
// interrupts (a signal, or a kill that the next holder of the lock undoes),
// is cut off again, leaving the mailbox as it was.
#ifndef MORVANE_DELIVER_MAILBOX_H_
#define MORVANE_DELIVER_MAILBOX_H_

#include <string>
#include <string_view>

#include "host/host.h"

// "From ", the sender, a blank and the asctime date of now.
std::string SeparatorLine(std::string_view sender, const DosDateTime& now);

// Appends the message file (DOS name) to the mailbox at the host path after
// the separator line, waiting at most wait_seconds for the mailbox's lock.
// Returns an empty text when the mail is in the mailbox and on the disk,
// else why it is not (the mailbox is then as it was).
[[nodiscard]] std::string AppendToMailbox(const std::string& mailbox_path,
                                          std::string_view separator,
                                          std::string_view message_name,
                                          int wait_seconds);

#endif  // MORVANE_DELIVER_MAILBOX_H_
