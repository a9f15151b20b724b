// The NNTP feed of a run's articles to the news server.

#include "deliver/nntp.h"

#include <algorithm>

#include "common/text.h"
#include "deliver/news_batch.h"
#include "deliver/replies.h"

namespace {

constexpr size_t kBlock = 64 * 1024;
constexpr size_t kFewCommands = 16 * 1024;  // bytes

std::string NoReply(const NewsFeed& feed) {
  return "gave no answer within " + std::to_string(feed.seconds) +
         " seconds and was left";
}

void Settle(NewsFeed& feed, size_t index, NewsAnswer answer, std::string why) {
  feed.settled.push_back(
      NewsSettled{feed.offered[index].ticket, answer, std::move(why)});
  feed.offered.erase(feed.offered.begin() + static_cast<ptrdiff_t>(index));
}

// The feed ends: the connection is closed, and every article not settled
// is kept with why.
void End(NewsFeed& feed, const std::string& why) {
  if (feed.ended.empty()) feed.ended = why;
  feed.open = false;
  feed.out.clear();
  DosCloseConnection(feed.net);
  while (!feed.offered.empty()) Settle(feed, 0, NewsAnswer::kKept, feed.ended);
}

// Gives what waits to go to the server; false when the feed ended.
bool Flush(NewsFeed& feed) {
  if (!feed.ended.empty()) return false;
  if (feed.out.empty()) return true;
  DosSetConnectionTime(feed.net, feed.seconds);
  const DosNetStep step = DosSend(feed.net, feed.out, &feed.came);
  feed.out.clear();
  switch (step) {
    case DosNetStep::kDone:
      return true;
    case DosNetStep::kClosed:
      End(feed, "closed the connection");
      break;
    case DosNetStep::kTimeUp:
      End(feed, "took nothing within " + std::to_string(feed.seconds) +
                    " seconds and was left");
      break;
    case DosNetStep::kFailed:
      End(feed, "cannot be written to: " + feed.net.error);
      break;
  }
  return false;
}

// Adds the bytes to what goes to the server, which goes once it fills a
// block, and before every wait for an answer; false when the feed ended.
bool Send(NewsFeed& feed, std::string_view bytes) {
  if (!feed.ended.empty()) return false;
  feed.out.append(bytes);
  return feed.out.size() < kBlock || Flush(feed);
}

// Waits for more of what the server sends (the time limit counting from
// the first wait, when first); false when the feed ended instead.
bool Fill(NewsFeed& feed, bool first) {
  if (feed.closed) {
    End(feed, "closed the connection");
    return false;
  }
  if (!Flush(feed)) return false;
  if (first) DosSetConnectionTime(feed.net, feed.seconds);
  switch (DosReceive(feed.net, feed.came)) {
    case DosNetStep::kDone:
      return true;
    case DosNetStep::kClosed:
      feed.closed = true;  // what came before the end is read first
      return true;
    case DosNetStep::kTimeUp:
      End(feed, NoReply(feed));
      return false;
    case DosNetStep::kFailed:
      End(feed, "cannot be read from: " + feed.net.error);
      return false;
  }
  return false;
}

// Takes the next reply, waiting for it unless wait is false; false when
// the feed ended, or the reply has not come and is not waited for.
bool NextReply(NewsFeed& feed, Reply& reply, bool wait = true) {
  for (bool first = true;; first = false) {
    if (!feed.ended.empty()) return false;
    size_t used = 0;
    switch (TakeReply(feed.came, reply, used)) {
      case Taken::kWhole:
        feed.came.erase(0, used);
        return true;
      case Taken::kGarbage:
        End(feed, "gave a reply that is not NNTP");
        return false;
      case Taken::kNotYet:
        break;
    }
    if (!wait && !feed.closed) return false;
    if (!Fill(feed, first)) return false;
  }
}

// The server ends the connection with this reply (400, 205): true, and the
// feed has ended.
bool Closes(NewsFeed& feed, const Reply& reply) {
  if (reply.code != 400 && reply.code != 205) return false;
  End(feed, "closed the connection: " + Words(reply));
  return true;
}

// Gives the article after head (a command line, or nothing), dot-stuffed
// with CR LF line ends, and its end. An article whose news mail cannot be
// read now or changed ends the feed before its end is given.
bool SendArticle(NewsFeed& feed, FedArticle& fed, std::string out) {
  // What a failed send ends goes with the article: it is copied first.
  const std::string txt = fed.txt, article = std::move(fed.article);
  const uint64_t size = fed.size;
  fed.article = std::string();  // memory stays flat
  out.reserve(2 * kBlock);
  auto add = [&](std::string_view line) {
    if (!line.empty() && line[0] == '.') out.push_back('.');
    out.append(line).append("\r\n");
  };
  if (!article.empty() && article.size() == size) {
    std::string_view rest = article;
    while (!rest.empty()) {
      const size_t end = rest.find('\n');
      add(rest.substr(0, end));
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return Send(feed, out + ".\r\n");
  }
  TextFile file;
  if (DosOpenReadMail(file, txt) != 0) {
    End(feed, "was left: " + txt + " cannot be read");
    return false;
  }
  std::string line;
  uint64_t given = 0;
  bool in_header = true, going = true;
  while (going && given <= size && NextArticleLine(file, line, in_header)) {
    // Without its N; a line that has none (the file changed) is counted
    // whole, and the sizes then differ.
    const std::string_view text =
        std::string_view(line).substr(line.empty() ? 0 : 1);
    add(text);
    given += text.size() + 1;
    if (out.size() >= kBlock) {
      going = Send(feed, out);
      out.clear();
    }
  }
  (void)DosClose(file);
  if (!going) return false;
  if (given != size) {
    End(feed, "was left: " + txt + " changed while it was given");
    return false;
  }
  return Send(feed, out + ".\r\n");
}

// The article under way that the streamed answer names: the first word of
// its text is the Message-ID.
size_t Named(const NewsFeed& feed, const Reply& reply) {
  std::string_view text;
  if (!reply.lines.empty()) text = reply.lines[0];
  text = text.substr(0, text.find(' '));
  for (size_t i = 0; i < feed.offered.size(); ++i)
    if (feed.offered[i].message_id == text) return i;
  return feed.offered.size();
}

// Reads the next streamed answer and acts on it; false when the feed
// ended, or the answer has not come and is not waited for.
bool HandleAnswer(NewsFeed& feed, bool wait = true) {
  if (feed.offered.empty()) return false;
  Reply reply;
  if (!NextReply(feed, reply, wait) || Closes(feed, reply)) return false;
  const size_t index = Named(feed, reply);
  if (index == feed.offered.size()) {
    End(feed, "answered for an article it was not offered: " + Words(reply));
    return false;
  }
  FedArticle& fed = feed.offered[index];
  const int code = reply.code;
  if (!fed.checked && code == 238) {  // CHECK: send it
    fed.checked = true;
    return SendArticle(feed, fed, "TAKETHIS " + fed.message_id + "\r\n");
  }
  if (!fed.checked && code == 431)
    Settle(feed, index, NewsAnswer::kKept,
           "asked for it later: " + Words(reply));
  else if (!fed.checked && code == 438)
    Settle(feed, index, NewsAnswer::kHadIt, "has it already: " + Words(reply));
  else if (fed.checked && code == 239)
    Settle(feed, index, NewsAnswer::kTaken, "");
  else if (fed.checked && code == 439)
    Settle(feed, index, NewsAnswer::kRefused, "refused it: " + Words(reply));
  else {
    End(feed, "answered " + std::string(fed.checked ? "TAKETHIS" : "CHECK") +
                  " with " + Words(reply));
    return false;
  }
  return true;
}

// Offers the last article of feed.offered with IHAVE and waits for its
// answers.
void Ihave(NewsFeed& feed) {
  const size_t index = feed.offered.size() - 1;
  Reply reply;
  if (!Send(feed, "IHAVE " + feed.offered[index].message_id + "\r\n") ||
      !NextReply(feed, reply) || Closes(feed, reply))
    return;
  switch (reply.code) {
    case 335:
      break;
    case 435:
      Settle(feed, index, NewsAnswer::kHadIt,
             "has it already: " + Words(reply));
      return;
    case 436:
      Settle(feed, index, NewsAnswer::kKept,
             "asked for it later: " + Words(reply));
      return;
    default:
      End(feed, "refused IHAVE: " + Words(reply));
      return;
  }
  if (!SendArticle(feed, feed.offered[index], "") || !NextReply(feed, reply) ||
      Closes(feed, reply))
    return;
  switch (reply.code) {
    case 235:
      Settle(feed, index, NewsAnswer::kTaken, "");
      return;
    case 436:
      Settle(feed, index, NewsAnswer::kKept,
             "asked for it later: " + Words(reply));
      return;
    case 437:
      Settle(feed, index, NewsAnswer::kRefused, "refused it: " + Words(reply));
      return;
    default:
      End(feed, "answered the article with " + Words(reply));
  }
}

// True when a line of the CAPABILITIES list names the capability.
bool Offers(const std::vector<std::string>& lines, std::string_view name) {
  for (const std::string& line : lines)
    if (UpperAscii(line.substr(0, line.find(' '))) == name) return true;
  return false;
}

// Reads the lines of text after a 101 answer; false when the feed ended.
bool TextLines(NewsFeed& feed, std::vector<std::string>& lines) {
  for (bool first = true;; first = false) {
    size_t used = 0;
    switch (TakeTextLines(feed.came, lines, used)) {
      case Taken::kWhole:
        feed.came.erase(0, used);
        return true;
      case Taken::kGarbage:
        End(feed, "gave a reply that is not NNTP");
        return false;
      case Taken::kNotYet:
        break;
    }
    if (!Fill(feed, first)) return false;
  }
}

}  // namespace

bool StartFeed(NewsFeed& feed, const std::string& host, int port, int seconds,
               size_t window, std::string& why) {
  feed = NewsFeed{};
  feed.seconds = seconds;
  feed.window = std::max<size_t>(1, window);
  if (!DosConnect(feed.net, host, port, seconds)) {
    why = "cannot be reached: " + feed.net.error;
    feed.ended = why;
    return false;
  }
  Reply reply;
  auto fail = [&](const std::string& text) {
    why = feed.ended.empty() ? text : feed.ended;
    End(feed, why);
    return false;
  };
  if (!NextReply(feed, reply)) return fail("");
  if (reply.code != 200 && reply.code != 201)
    return fail("greeted with " + Words(reply));
  if (!Send(feed, "CAPABILITIES\r\n") || !NextReply(feed, reply))
    return fail("");
  std::vector<std::string> lines;
  if (reply.code == 101 && !TextLines(feed, lines)) return fail("");
  if (Offers(lines, "STREAMING")) {
    if (!Send(feed, "MODE STREAM\r\n") || !NextReply(feed, reply))
      return fail("");
    feed.streaming = reply.code == 203;
  }
  feed.open = true;
  return true;
}

void OfferArticle(NewsFeed& feed, size_t ticket, std::string_view txt_name,
                  std::string_view message_id, uint64_t size,
                  std::string article) {
  auto same = [&](const FedArticle& fed) {
    return fed.message_id == message_id;
  };
  if (feed.streaming) {
    // One article of a Message-ID at a time, and no more than the window.
    while (feed.ended.empty() &&
           (feed.offered.size() >= feed.window ||
            std::any_of(feed.offered.begin(), feed.offered.end(), same)))
      if (!HandleAnswer(feed)) break;
  }
  feed.offered.push_back(FedArticle{ticket, std::string(txt_name),
                                    std::string(message_id), size,
                                    std::move(article), false});
  if (!feed.ended.empty()) {
    Settle(feed, feed.offered.size() - 1, NewsAnswer::kKept, feed.ended);
    return;
  }
  if (!feed.streaming) {
    Ihave(feed);
    return;
  }
  if (Send(feed, "CHECK " + std::string(message_id) + "\r\n")) PollFeed(feed);
}

void PollFeed(NewsFeed& feed) {
  if (!feed.open || feed.offered.empty()) return;
  // The commands go a few at a time: fewer calls for both ends.
  if (feed.out.size() >= kFewCommands && !Flush(feed)) return;
  switch (DosReceiveNow(feed.net, feed.came)) {
    case DosNetStep::kDone:
      break;
    case DosNetStep::kClosed:
      feed.closed = true;
      break;
    case DosNetStep::kTimeUp:
    case DosNetStep::kFailed:
      End(feed, "cannot be read from: " + feed.net.error);
      return;
  }
  while (HandleAnswer(feed, false)) {
  }
}

void EndFeed(NewsFeed& feed) {
  while (feed.ended.empty() && !feed.offered.empty() && HandleAnswer(feed)) {
  }
  (void)Flush(feed);
  if (feed.ended.empty()) {
    Reply reply;
    if (Send(feed, "QUIT\r\n")) (void)NextReply(feed, reply);
  }
  if (feed.ended.empty()) feed.ended = "the connection is over";
  End(feed, feed.ended);
}
