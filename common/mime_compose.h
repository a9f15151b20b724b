// The MIME composer: the console dialog that turns a "{\MIME}" line of a
// message into one attached body part.
//
// The user picks a file (common/mime_files.h), a transfer encoding and a
// content type; the part is written from its "--" boundary line to its last
// line of data (what follows opens with its own boundary line). 7bit copies the
// file as it is, 8bit converts it from Shift-JIS to ISO-2022-JP (both as text
// whose lines end at CR LF or LF); base64 ("binary" too) and quoted-printable
// run the encoder "mmencode" along PATH into the work file TMP "dovazu.$B$"
// (mode 0600), read back line by line and deleted. Answers come from the
// console "CON"; the screen is drawn with the terminal entry of TERM. An "x"
// answer, or the end of the console's input at any question, leaves the part
// out. An encoder that fails (it cannot be started, ends with an exit code
// other than 0, or gives nothing for a file that is not empty) makes no
// part: the dialog says so and asks for the transfer encoding again.
#ifndef MORVANE_COMMON_MIME_COMPOSE_H_
#define MORVANE_COMMON_MIME_COMPOSE_H_

#include <string>
#include <string_view>

#include "host/host.h"

// Runs the dialog and writes one body part to the message file; boundary
// is the multipart boundary without its leading "--", prompt what followed
// "{\MIME}" (the file question's text; empty for the standard one).
void InsertMimePart(TextFile& file, std::string_view boundary,
                    std::string_view prompt);

// The answer tables, upper-cased answers in. How the data of a transfer
// encoding is produced:
enum class Transfer { kNone, kCopy, kJis, kBase64, kQuoted };
// The Content-Transfer-Encoding value of an accepted answer ("8" gives
// "7bit", "BI" "base64"); empty for an answer that is not accepted.
std::string TransferEncodingOf(std::string_view answer, Transfer& transfer);
// The content type of an answer, or empty.
std::string ContentTypeOf(std::string_view answer);
// The subtype of an answer for the type (an empty answer gives the default,
// where there is one), or empty.
std::string SubtypeOf(std::string_view type, std::string_view answer);
// "type/subtype" with the charset of text and the file name of application.
std::string ContentTypeValue(std::string_view type, std::string_view subtype,
                             std::string_view file);
// The command line that encodes the file into the work file; both names are
// host paths, quoted for the POSIX shell (which COMSPEC stands for too).
std::string EncoderCommand(Transfer transfer, std::string_view file,
                           std::string_view work);

#endif  // MORVANE_COMMON_MIME_COMPOSE_H_
