// The articles of a run fed to the news server over NNTP, as a peer feeds
// it: one connection to deliver.newsServer, each article offered by its
// Message-ID and settled by the server's own answer to it.
//
// After the greeting (200 or 201) the runner asks for CAPABILITIES. When
// the server offers STREAMING it says MODE STREAM (203), then offers each
// article with CHECK and gives those the server wants (238) with TAKETHIS,
// the commands of many articles going before their answers, which are
// matched by the Message-ID they name, in any order. Otherwise each article
// goes with IHAVE, one at a time: the article follows the server's 335. An
// article is given with CR LF line ends, a line that begins with "." given
// one more, and the line "." at its end.
//
// The answers settle each article: 235 and 239 took it; 435 and 438 say
// the server has it already (taken too); 436 and 431 ask for it later
// (kept); 437 and 439 refuse it (set aside). A connection that is refused,
// that the server closes (400, 205), that breaks, that gives a reply that
// is not NNTP or no reply within deliver.timeLimit settles every article it
// has not answered as kept, and takes no more. An article whose news mail
// changes while it is given is never given whole: the connection is closed
// before its end. The QUIT at the end is the last word.
#ifndef MORVANE_DELIVER_NNTP_H_
#define MORVANE_DELIVER_NNTP_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

enum class NewsAnswer { kTaken, kHadIt, kKept, kRefused };

// An article settled: the caller's ticket, what became of it and, but for
// kTaken, why (the server's reply, or what ended the connection).
struct NewsSettled {
  size_t ticket = 0;
  NewsAnswer answer = NewsAnswer::kKept;
  std::string why;
};

// An article offered and not yet settled.
struct FedArticle {
  size_t ticket = 0;
  std::string txt;         // its news mail
  std::string message_id;  // as it is sent
  uint64_t size = 0;       // the article's bytes, LF line ends
  std::string article;     // a small article read ahead, else empty
  bool checked = false;    // streaming: wanted, TAKETHIS sent
};

struct NewsFeed {
  DosConnection net;
  int seconds = 0;    // the wait for each reply
  size_t window = 1;  // streaming: the most articles under way at once
  bool streaming = false;
  bool open = false;    // greeted: it takes articles
  bool closed = false;  // the server closed its end; what came is read
  std::string ended;    // why it takes no more; empty while it does
  std::string came;     // what came and was not yet read as replies
  std::string out;      // what waits to go to the server
  std::vector<FedArticle> offered;   // in the order they were offered
  std::vector<NewsSettled> settled;  // for the caller to take
};

// Connects to port of host, waits for the greeting and learns whether the
// server streams; window is the most articles under way at once. False,
// with why, when there is no feed to be had.
[[nodiscard]] bool StartFeed(NewsFeed& feed, const std::string& host, int port,
                             int seconds, size_t window, std::string& why);
// Offers the article of the news mail txt_name (its article size bytes as
// it is stored, read ahead into article when small) under the message id.
// It is settled into feed.settled, now or later.
void OfferArticle(NewsFeed& feed, size_t ticket, std::string_view txt_name,
                  std::string_view message_id, uint64_t size,
                  std::string article);
// Acts on the answers that have come by now, without waiting.
void PollFeed(NewsFeed& feed);
// Waits for every answer, ends the feed with QUIT and settles every
// article.
void EndFeed(NewsFeed& feed);

#endif  // MORVANE_DELIVER_NNTP_H_
