// The news article writer: opens an article (names its newsgroup, writes
// its header block), ends it (trailer, hand-over to the queue) and appends
// the user's signature to lists. It fixes the layout of every article the
// converter writes, on which the request composer relies.
#ifndef MORVANE_CONVERTER_ARTICLE_H_
#define MORVANE_CONVERTER_ARTICLE_H_

#include <string>
#include <string_view>

#include "converter/state.h"

enum class ArticleKind { kMessage, kLibraryList };

// Opens an article of the kind; line is the screen line that started it. An
// article still open is abandoned, not ended.
void OpenArticle(TrackerState& state, ArticleKind kind, std::string_view line);
// Ends the open article, if any: trailer, and submission when it has body.
void CloseArticle(TrackerState& state);
// Writes an empty line and the signature file (HOME\SIGNATUR), if any, to
// the capture output.
void AppendListSignature(TrackerState& state);
// The handle without its leading and trailing blanks and trailing
// full-width blanks.
std::string TrimHandle(std::string_view handle);

#endif  // MORVANE_CONVERTER_ARTICLE_H_
