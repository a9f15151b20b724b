// Replies and new messages: the "Up load Data" mail.
//
// A reply names the conference and the message answered in X- headers, and
// its body opens with an attribution and the article's text quoted line by
// line under a quote mark the user chooses (the handle unless the user types
// another); the banner line of the converter and what follows it are left
// out. A new message is a template whose X-Subject and X-Newsgroups the user
// fills in. Both go to the upload user (kelto.UpUserfile) in the local mail
// domain; the script generator takes their X- headers and body from there.
#ifndef MORVANE_COMPOSER_REPLY_H_
#define MORVANE_COMPOSER_REPLY_H_

#include <string>
#include <string_view>
#include <vector>

#include "composer/article_state.h"
#include "host/host.h"

// Writes the reply's header, the attribution and an empty line. While
// QuotePromptPending it first asks the quote mark on standard input (an
// empty answer or the end of the input: the handle).
void WriteReplyHeader(ArticleState& article, TextFile& compose);

// Writes one body line under the quote mark, until the banner line.
void QuoteLine(ArticleState& article, TextFile& compose, std::string_view line);

// The headers that name the answered article in the queued reply
// ("In-Reply-To: ", "References: ", its Message-Id): none for another
// article or one without a Message-Id.
std::vector<std::string> ReplyThreadHeaders(const ArticleState& article);
// The Message-Id a "Message-Id: " header's value holds: "<", printable
// ASCII with one "@" and no blank, "<" or ">", ">"; empty for any other
// value (an outsider's header is never copied as it stands).
std::string MessageIdOfValue(std::string_view value);

// Writes the new-message template's header and its empty line.
void WriteUploadTemplate(TextFile& compose);

// Subject or handle as stored, in Shift-JIS: encoded words and raw
// ISO-2022-JP read back, cut to 255 bytes, every control byte but TAB
// masked (MaskControls): none may end the compose file's line or the file,
// or reach the terminal at the quote prompt.
std::string DecodedHeaderText(std::string_view stored);

#endif  // MORVANE_COMPOSER_REPLY_H_
