// Queue submission: the one way a program hands a finished message file to
// the local mail and news system.
//
// The input is a Shift-JIS text file: header lines, an empty line, the body.
// Submission completes the headers (Date, Message-Id, MIME, encoded words),
// converts the body to ISO-2022-JP and writes one N.txt / N.wrk pair per
// recipient into SpoolDir "\mqueue\", N being the spool's sequence numbers;
// a message with a "Newsgroups: " header goes to local news delivery
// instead. A queue pair is never written over an existing N.txt or N.wrk.
#ifndef MORVANE_COMMON_SUBMIT_H_
#define MORVANE_COMMON_SUBMIT_H_

#include <string>
#include <string_view>

#include "host/host.h"

// Whether a body line beginning "{\MIME}" attaches a file. Text captured
// from someone else never does: the line stays an ordinary body line.
enum class AttachmentMarkers { kIgnore, kHonour };

// Submits the message file, which is left in place. Returns after a
// completed submission and after a refusal for want of a local mail domain;
// ends the program on the other failures.
void SubmitMessage(std::string_view file_name, AttachmentMarkers markers);

// "Multipart Sun Jun 05  09:03:07 1994" for the time.
std::string MultipartBoundary(const DosDateTime& now);

// The composer that writes one attachment part, from its "--" boundary line
// to a closing "--" boundary line; boundary comes without its leading "--".
using MimePartWriter = void (*)(TextFile& file, std::string_view boundary,
                                std::string_view prompt);
// Replaces the composer (tests put a double behind this seam).
void SetMimePartWriter(MimePartWriter writer);

#endif  // MORVANE_COMMON_SUBMIT_H_
