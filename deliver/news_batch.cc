// Batches of articles for rnews.

#include "deliver/news_batch.h"

#include "host/host.h"

namespace {

constexpr size_t kBlock = 64 * 1024;

std::string RecordLine(uint64_t size) {
  return "#! rnews " + std::to_string(size) + "\n";
}

}  // namespace

// An empty batch takes an article of any size, so one over kBatchBytes travels alone. The record
// line counts as well: an article of 1000 bytes needs 1014, for "#! rnews 1000" and its LF are 14.
bool BatchHasRoom(const NewsBatch& batch, uint64_t size) {
  if (batch.articles == 0) return true;
  return batch.articles < batch.most &&
         batch.bytes + RecordLine(size).size() + size <= kBatchBytes;
}

bool NextArticleLine(TextFile& file, std::string& line, bool& in_header) {
  while (DosReadLine(file, line, kWholeLine)) {
    if (!in_header) return true;
    // The empty line that ends the header clears in_header but is not returned; the loop reads on
    // to the article's first line.
    in_header = !line.empty();
  }
  return false;
}

bool FeedArticle(ChildRun& run, std::string_view txt_name, uint64_t size,
                 std::string_view article) {
  if (!run.failure.empty()) return false;
  if (!article.empty() && article.size() == size)
    return FeedChild(run, article);
  TextFile file;
  if (DosOpenReadMail(file, txt_name) != 0) {
    run.failure = "was stopped: " + std::string(txt_name) + " cannot be read";
    StopChild(run);
    return false;
  }
  std::string line, out;
  out.reserve(2 * kBlock);
  uint64_t given = 0;
  bool in_header = true;
  // At given == size one more read is tried: it meets the end of the file, or a further line that
  // takes given past size.
  while (given <= size && NextArticleLine(file, line, in_header)) {
    // Without its N; a line that has none (the file changed) is counted
    // whole, and the sizes then differ.
    const std::string_view text =
        std::string_view(line).substr(line.empty() ? 0 : 1);
    out.append(text);
    out.push_back('\n');
    given += text.size() + 1;
    // Once given reaches size, the last bytes stay in out until the check after the loop.
    if (given < size && out.size() >= kBlock) {
      if (!FeedChild(run, out)) break;
      out.clear();
    }
  }
  (void)DosClose(file);
  if (!run.failure.empty()) return false;
  if (given != size) {
    run.failure =
        "was stopped: " + std::string(txt_name) + " changed while it was given";
    StopChild(run);
    return false;
  }
  return FeedChild(run, out);
}

bool AddArticle(NewsBatch& batch, std::string_view txt_name, uint64_t size,
                std::string_view article) {
  ChildRun& run = batch.run;
  if (batch.articles++ == 0) {
    StartChild(run, batch.program, {}, batch.seconds, true);
    run.what = "batch";
  }
  const std::string record = RecordLine(size);
  batch.bytes += record.size() + size;
  return FeedChild(run, record) && FeedArticle(run, txt_name, size, article);
}

void CloseBatch(NewsBatch& batch) { DosCloseChildInput(batch.run.child); }

bool BatchEnded(const NewsBatch& batch) {
  return DosChildHasEnded(batch.run.child);
}

std::string EndBatch(NewsBatch& batch) {
  std::string why = FinishChild(batch.run);
  // A fresh ChildRun drops the old failure, which would make FeedArticle refuse the next batch's
  // articles; with articles at 0, AddArticle starts a new child.
  batch.run = ChildRun{};
  batch.articles = 0;
  batch.bytes = 0;
  return why;
}
