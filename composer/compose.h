// The request composer's driver: the command line, the two runs, the
// reading of one news article and the edit loop.
//
// An article run reads the article once, as the news system stores it
// (header lines up to the first empty line, Japanese header text in encoded
// words or raw ISO-2022-JP, body lines in Shift-JIS or ISO-2022-JP), and
// writes the compose file in the same pass: the mail header when the
// article's header ends, what the body lines give, an empty line and the
// signature. The article is someone else's text: what it gives the compose
// file and the terminal holds no control byte but TAB (MaskControls), so no
// part of it becomes a line of the user's. The compose file is the work file
// TMP "kelto.000", readable by the user alone; it lives through any number of
// editor runs. From the editor's first run on it is the user's draft: it is
// deleted when the mail is queued or on the user's "q", and on every other
// end (a refusal, a stop, the end of the input, a signal) it stays and its
// host path is named on standard error. On a UTF-8 console the editor is
// given a UTF-8 copy of it, TMP "kelto.utf", which is read back into the
// compose file when the editor ends and then deleted. Every answer comes
// from standard input.
#ifndef MORVANE_COMPOSER_COMPOSE_H_
#define MORVANE_COMPOSER_COMPOSE_H_

#include <string>
#include <string_view>
#include <vector>

#include "composer/article_state.h"
#include "host/host.h"

inline constexpr char kComposerVersion[] = "0.3.0";

struct ComposerOptions {
  bool ArticleGiven = false;  // -f
  std::string ArticleFile;
  bool NewUpload = false;  // -a
};

// Parses the command line; prints the usage, version or -f message and ends
// the program (exit code 0) when the options ask for no run.
ComposerOptions ParseComposerOptions(int argc, char** argv);

// The two runs, from the start line to the end line.
void ComposeFromArticle(std::string_view file);
void ComposeNewUpload();

// Takes one line of the article as read (at most kArticleLine bytes): header
// fields while the header lasts, then the body line, read back from
// ISO-2022-JP when it holds escapes and its control bytes masked, to the
// list or reply writer. Subject and handle are kept as stored and masked
// once decoded (DecodedHeaderText).
void ReadArticleLine(ArticleState& article, TextFile& compose,
                     std::string_view line);
// Sets ArticleForum, ArticleRoom and GroupRef from a "Newsgroups: " line.
void GroupReference(ArticleState& article, std::string_view line);

// Runs the editor on the compose file and asks until the user answers "s",
// "q" or "e"; submits it on "s", with the added header lines after its own,
// and deletes it once sent or on "q".
void EditAndSend(std::string_view compose_name,
                 const std::vector<std::string>& added_headers = {});

// Article lines are read up to this many bytes, so that a line that the
// news system stored longer than 255 bytes (encoded words, ISO-2022-JP
// escapes) is read back whole before it is cut to 255 bytes.
inline constexpr size_t kArticleLine = 2048;

#endif  // MORVANE_COMPOSER_COMPOSE_H_
