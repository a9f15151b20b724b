// Download requests from a library list: the "Down load Data" mail.
//
// The mail is addressed to the download-request user (kelto.DownUserfile)
// in the domain of the list article's "From: " address. After a help block
// whose lines begin with a blank, every entry of the list becomes one
// request entry of five lines: a marker line, "# Title: ", "# Size : " with
// seven digits, "Down: " with forum, library and entry number, an empty
// line. The script generator reads the "# Size : " and "Down: " lines back
// from the user's mailbox.
//
// A list entry is a line of at least 38 bytes with "/" at bytes 18 and 21
// and "T" or "B" at byte 38 (bytes counted from 1): the number from its
// first non-blank byte, the size in bytes 25-31, the title from byte 40.
#ifndef MORVANE_COMPOSER_DOWNLOAD_H_
#define MORVANE_COMPOSER_DOWNLOAD_H_

#include <string_view>

#include "composer/article_state.h"
#include "host/host.h"

// Writes the mail header, the help block and two empty lines.
void WriteDownloadHeader(const ArticleState& article, TextFile& compose);

// Writes a request entry for a list entry; any other line gives nothing.
void TakeListLine(const ArticleState& article, TextFile& compose,
                  std::string_view line);

// The syntax check of a compose file: false when a "Down: " line stands
// before every "# Title: " line or before every "# Size : " line. Then it
// has printed the rules and waited for the Enter key; when standard input
// has ended instead, the run ends (EndAtEndOfInput). A file that cannot be
// opened ends the program (exit code 5).
[[nodiscard]] bool CheckRequestLines(TextFile& compose);

#endif  // MORVANE_COMPOSER_DOWNLOAD_H_
