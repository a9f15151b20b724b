// The run's articles: fed to the news server over one connection, or given
// to rnews in batches.

#include <algorithm>

#include "deliver/child.h"
#include "deliver/run.h"

namespace {

// Pairs of the ending batch settled for each article given to the next:
// the removals are spread over the next batch, which is about as long.
constexpr size_t kSettledPerArticle = 1;

// The most articles under way in the feed at once.
constexpr int kFeedWindow = 100;

// Settles up to count pairs of the ending batch once its rnews has ended,
// waiting for it when wait is set; all of them when count is 0.
void SettleEnding(RunState& run, size_t count, bool wait) {
  Batch& batch = run.ending;
  if (batch.pairs.empty()) return;
  if (!batch.ended) {
    if (!wait && !BatchEnded(batch.news)) return;
    batch.why = EndBatch(batch.news);
    if (!batch.why.empty())
      batch.why = batch.pairs.front().plan.where + " " + batch.why;
    batch.ended = true;
  }
  size_t last = count == 0
                    ? batch.pairs.size()
                    : std::min(batch.pairs.size(), batch.settled + count);
  for (; batch.settled < last; ++batch.settled) {
    Pending& pending = batch.pairs[batch.settled];
    Settle(run, pending.claim, pending.plan, batch.why);
  }
  if (batch.settled == batch.pairs.size()) batch = Batch{};
}

// The batch being filled takes no more: it becomes the ending batch, once
// the one before it is settled.
void CloseFilling(RunState& run) {
  if (run.filling.pairs.empty()) return;
  SettleEnding(run, 0, true);
  CloseBatch(run.filling.news);
  std::swap(run.ending, run.filling);
}

// Adds the claimed article to the batch being filled, which is closed first
// when it has no room left for it and at once when it fails.
void BatchArticle(RunState& run, Claim& claim, Plan& plan) {
  if (!BatchHasRoom(run.filling.news, plan.article_bytes)) CloseFilling(run);
  Batch& batch = run.filling;
  if (batch.pairs.empty()) {
    batch.news.program = CommandPath(plan.where);
    if (batch.news.program.empty()) {
      Settle(run, claim, plan, plan.where + " " + kNotFound);
      return;
    }
    batch.news.seconds = run.seconds;
    // Every article of a batch holds its claim until it is settled, and
    // two batches may hold theirs beside the claims held elsewhere.
    batch.news.most = std::max(
        1, std::min(kBatchArticles, (DosClaimRoom() - kOtherClaims) / 2));
  }
  batch.pairs.push_back(Pending{std::move(claim), std::move(plan), 0});
  Pending& added = batch.pairs.back();
  const bool going = AddArticle(batch.news, added.claim.pair.txt,
                                added.plan.article_bytes, added.plan.article);
  added.plan.article = std::string();  // memory stays flat
  if (!going) CloseFilling(run);
  SettleEnding(run, kSettledPerArticle, false);
}

// Settles the articles the feed has settled.
void SettleFed(RunState& run) {
  for (const NewsSettled& settled : run.feed.settled) {
    auto it = std::find_if(run.articles.begin(), run.articles.end(),
                           [&](const Pending& pending) {
                             return pending.ticket == settled.ticket;
                           });
    if (it == run.articles.end()) continue;
    Pending pending = std::move(*it);
    run.articles.erase(it);
    const std::string& where = pending.plan.where;
    switch (settled.answer) {
      case NewsAnswer::kTaken:
        Settle(run, pending.claim, pending.plan, "");
        break;
      case NewsAnswer::kHadIt:
        SettleHadIt(run, pending.claim, pending.plan, settled.why);
        break;
      case NewsAnswer::kKept:
        Settle(run, pending.claim, pending.plan, where + " " + settled.why);
        break;
      case NewsAnswer::kRefused:
        SettleRefused(run, pending.claim, pending.plan,
                      where + " " + settled.why);
        break;
    }
  }
  run.feed.settled.clear();
}

// Offers the claimed article to the feed, connected for the first article
// of the run; one that cannot be had keeps every article.
void OfferToFeed(RunState& run, Claim& claim, Plan& plan) {
  if (run.news_way == Way::kUntried) {
    const size_t window =
        run.batch
            ? static_cast<size_t>(std::max(
                  1, std::min(kFeedWindow, DosClaimRoom() - kOtherClaims)))
            : 1;
    std::string why;
    run.news_way = StartFeed(run.feed, run.news_host, run.news_port,
                             run.seconds, window, why)
                       ? Way::kTogether
                       : Way::kApart;
  }
  const size_t ticket = run.next_ticket++;
  run.articles.push_back(Pending{std::move(claim), std::move(plan), ticket});
  Pending& offered = run.articles.back();
  OfferArticle(run.feed, ticket, offered.claim.pair.txt,
               offered.plan.message_id, offered.plan.article_bytes,
               std::move(offered.plan.article));
  SettleFed(run);
}

}  // namespace

void HandArticle(RunState& run, Claim& claim, Plan& plan) {
  if (run.rules.nntp)
    OfferToFeed(run, claim, plan);
  else if (run.batch)
    BatchArticle(run, claim, plan);
  else
    Settle(run, claim, plan, HandOver(run.seconds, claim, plan));
}

void PollNews(RunState& run) {
  if (!run.feed.open) return;
  PollFeed(run.feed);
  SettleFed(run);
}

void EndNews(RunState& run) {
  CloseFilling(run);
  SettleEnding(run, 0, true);
  if (run.news_way != Way::kUntried) EndFeed(run.feed);
  SettleFed(run);
}
