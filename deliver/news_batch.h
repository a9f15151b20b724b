// The articles of a run as batches for the news system's rnews: one rnews
// per batch, fed on its standard input the records "#! rnews COUNT", a line
// end and the article of COUNT bytes, one after the other (the batch form
// news servers take from rnews).
//
// An article is the news mail's lines after its mail header, each without
// its "N" and with an LF end (deliver/deliver.h). A batch holds at most
// kBatchArticles articles and, but for an article that is larger alone,
// kBatchBytes bytes. It was taken only when rnews exits with code 0 having
// read all of it; else none of its articles was (the news server's history
// drops the articles it already has when they come again). An article
// whose file changes while it is fed is never given whole: rnews is then
// stopped before its input is closed, and the batch has failed.
#ifndef MORVANE_DELIVER_NEWS_BATCH_H_
#define MORVANE_DELIVER_NEWS_BATCH_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "deliver/child.h"
#include "host/host.h"

inline constexpr int kBatchArticles = 1000;
inline constexpr uint64_t kBatchBytes = 8 << 20;

struct NewsBatch {
  std::string program;        // rnews's host path
  int seconds = 0;            // deliver.timeLimit, for each step
  int most = kBatchArticles;  // the articles a batch may hold
  ChildRun run;               // rnews, once the batch has an article
  int articles = 0;
  uint64_t bytes = 0;
};

// Reads the next line of a news mail's article into line, its mail header
// (up to and with its first empty line) skipped first: in_header starts
// true. False at the end of the file.
bool NextArticleLine(TextFile& file, std::string& line, bool& in_header);
// Gives the child the article of the news mail txt_name, size bytes as
// rnews gets it: from article when it holds all of it (read before), else
// from the file, whose last byte is given only once the file has ended
// where size says, so that the child never takes an article cut or run on.
// False (run.failure says why) when it was not given whole; a file that
// cannot be read or changed meanwhile stops the child first.
bool FeedArticle(ChildRun& run, std::string_view txt_name, uint64_t size,
                 std::string_view article);

// True when an article of size bytes fits into the batch.
[[nodiscard]] bool BatchHasRoom(const NewsBatch& batch, uint64_t size);
// Adds the article of the news mail txt_name, of size bytes, to the batch,
// starting rnews for its first; an article already read (article not
// empty) is given from there. False (batch.run.failure says why) when the
// batch has failed; the article belongs to it all the same.
bool AddArticle(NewsBatch& batch, std::string_view txt_name, uint64_t size,
                std::string_view article);
// The batch takes no more: rnews is given the end of its input and goes on
// with what it has while the runner goes on.
void CloseBatch(NewsBatch& batch);
// True when the batch's rnews has ended, or none runs.
[[nodiscard]] bool BatchEnded(const NewsBatch& batch);
// Ends the batch, waiting for its rnews: empty when rnews took all of it,
// else why not. The batch is empty again afterwards.
[[nodiscard]] std::string EndBatch(NewsBatch& batch);

#endif  // MORVANE_DELIVER_NEWS_BATCH_H_
