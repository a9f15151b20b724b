// Queue submission: the one way a program hands a finished message file to
// the local mail and news system.
//
// The input is a Shift-JIS text file: header lines (a line without the shape
// of one continues the header before it), an empty line, the body.
// Submission completes the headers (Date, Message-Id, MIME, encoded words),
// converts the body to ISO-2022-JP and writes one N.txt / N.wrk pair per
// recipient of To, Cc and Bcc into SpoolDir "\mqueue\", on consecutive free
// sequence numbers; a message with a "Newsgroups: " header is queued as news
// instead (common/news.h). A queue pair is never written over an existing
// N.txt or N.wrk, and no converted line is cut.
#ifndef MORVANE_COMMON_SUBMIT_H_
#define MORVANE_COMMON_SUBMIT_H_

#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

// Whether a body line beginning "{\MIME}" attaches a file. Text captured
// from someone else never does: the line stays an ordinary body line.
enum class AttachmentMarkers { kIgnore, kHonour };
// True for a line that begins "{\MIME}", in any case.
[[nodiscard]] bool IsAttachmentMarker(std::string_view line);

// Submits the message file, which is left in place. Returns after a
// completed submission and after a refusal for want of a local mail domain;
// ends the program on the other failures: exit code 1 for a mail without
// "To: " or whose To:, Cc: and Bcc: give no address, 5 for a file that
// cannot be opened, created, closed or deleted.
// A pair appears whole: N.txt, then N.wrk, each placed under its name in one
// step once written. A lone CR or LF inside a header line is written as a
// blank, inside a body line it ends that line, so no byte of the message
// becomes a line of the queue that the message did not have.
void SubmitMessage(std::string_view file_name, AttachmentMarkers markers);
// The same for a message file this run wrote and holds open: it is read from
// its start through the same descriptor, whatever its name names meanwhile,
// and left open. The added header lines follow the message's own, as if the
// file held them. True when the message was queued.
bool SubmitOpenMessage(TextFile& message, AttachmentMarkers markers,
                       const std::vector<std::string>& added_headers = {});

// "Multipart Sun Jun 05  09:03:07 1994" for the time.
std::string MultipartBoundary(const DosDateTime& now);

// The composer that writes one attachment part, from its "--" boundary line
// to its last line of data: the part or the closing delimiter that follows
// opens with its own line. boundary comes without its leading "--", prompt
// is what followed "{\MIME}" on the body line. A multipart message ends
// with the closing delimiter, "--" boundary "--".
using MimePartWriter = void (*)(TextFile& file, std::string_view boundary,
                                std::string_view prompt);
// Replaces the composer (the programs set InsertMimePart; tests a double).
// Until one is set a marker line writes nothing, as when the user abandons
// the composer's dialog: the line is left out and the text part is closed.
void SetMimePartWriter(MimePartWriter writer);

// Appends the addresses of one To, Cc or Bcc line (header or continuation)
// to recipients: comments and the header name removed, blanks removed,
// split at ",", "<...>" reduced to what it encloses, empty pieces skipped.
void CollectRecipients(std::string_view line,
                       std::vector<std::string>& recipients);

#endif  // MORVANE_COMMON_SUBMIT_H_
