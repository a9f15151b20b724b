// News into the queue: a completed article becomes one mail to the news user
// in the mail queue, which the local news system takes as an article.
//
// The mail's own header (Date, From, Message-Id, Subject, To the news user
// at the local mail domain) is followed by the article with every line
// prefixed by "N" and written in ISO-2022-JP; at the article's empty line the
// news headers it lacks (Path, Newsgroups, Distribution, From, Subject, Date,
// Message-Id) are added, and always "NLines: " with its body line count. One
// call takes one free sequence number; article lines are read whole, so no
// line is cut on its way to the queue.
#ifndef MORVANE_COMMON_NEWS_H_
#define MORVANE_COMMON_NEWS_H_

#include <string_view>

#include "host/host.h"

// Queues the article, a file this run wrote and holds open: it is read from
// its start through its descriptor and left open. Returns without writing
// when there is no local mail domain; ends the program (exit code 5) when
// the article cannot be read again or a queue file cannot be created or
// closed. The pair appears whole (N.txt, then N.wrk), its number taken under
// the queue lock; a CR or LF inside an article line ends that line, and the
// next piece gets its own "N".
void QueueNews(TextFile& article);

#endif  // MORVANE_COMMON_NEWS_H_
