// What a kelto run has read of its article: the record the article reader
// fills in and the list and reply writers (composer/download.h,
// composer/reply.h) write the compose file from.
#ifndef MORVANE_COMPOSER_ARTICLE_STATE_H_
#define MORVANE_COMPOSER_ARTICLE_STATE_H_

#include <string>

enum class ArticleKind { kNone, kMessage, kList };

// What the run has read of its article; cleared when the run starts.
struct ArticleState {
  bool InArticleHeader = true;  // until the article's first empty line
  ArticleKind Kind = ArticleKind::kNone;
  std::string GroupRef;  // "fgal,lib 3," or "fgal,14,re "
  std::string ArticleForum, ArticleRoom;
  std::string ArticleFrom;       // bare address
  std::string ArticleHandle;     // as stored: may hold encoded words
  std::string ArticleSubject;    // as stored: may hold encoded words
  std::string ArticleMessageId;  // "001/123"
  std::string ArticleId;         // its Message-Id "<...@...>", or empty
  std::string QuotePrefix;
  bool QuotePromptPending = true;
  bool TrailerSeen = false;
};

#endif  // MORVANE_COMPOSER_ARTICLE_STATE_H_
