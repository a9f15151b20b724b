// News into the queue: the article wrapped as a mail to the news user.
#include "common/news.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "common/config.h"
#include "common/dates.h"
#include "common/kanji.h"
#include "common/queue.h"
#include "common/sjis.h"
#include "common/text.h"

namespace {

// The news headers an article may lack, lower-cased as lines are compared,
// in the order the missing ones are added.
enum NewsHeader {
  kPath,
  kNewsgroups,
  kDistribution,
  kFrom,
  kSubject,
  kDate,
  kMessageId,
  kNewsHeaderCount
};
constexpr std::array<std::string_view, kNewsHeaderCount> kNewsNames = {
    "path: ",    "newsgroups: ", "distribution: ", "from: ",
    "subject: ", "date: ",       "message-id: "};

struct ArticleScan {
  std::array<bool, kNewsHeaderCount> present{};
  bool has_body = false;  // the article has its empty line
  uint64_t body_lines = 0;
};

// Writes the article line after "N"; a CR or LF inside it ends the line
// there, and what follows is a line with its own "N".
void WriteNewsLine(TextFile& txt, std::string_view line) {
  for (;;) {
    const size_t end = FindLineBreak(line);
    DosWrite(txt, "N");  // single-byte mode, as every converted line starts
    WriteJisLine(txt, line.substr(0, end));
    if (end == std::string_view::npos) return;
    line.remove_prefix(end + 1);
  }
}

ArticleScan ScanArticle(TextFile& in) {
  ArticleScan scan;
  RewindOrStop(in);
  std::string line;
  while (DosReadLine(in, line, kWholeLine)) {
    if (scan.has_body) {
      ++scan.body_lines;  // and one more for each CR or LF inside the line
      std::string_view rest = line;
      for (size_t at; (at = FindLineBreak(rest)) != std::string_view::npos;
           rest.remove_prefix(at + 1))
        ++scan.body_lines;
    } else if (line.empty()) {
      scan.has_body = true;
    } else {
      const std::string lower = LowerAscii(line.substr(0, 14));
      for (size_t i = 0; i < kNewsNames.size(); ++i)
        if (StartsWith(lower, kNewsNames[i])) scan.present[i] = true;
    }
  }
  return scan;
}

}  // namespace

void QueueNews(TextFile& in) {
  const DosDateTime now = DosClock();
  uint32_t random = ClockSeed(now);
  const std::string domain = LocalMailDomain();
  if (domain == ".") {
    Say("ドメイン名が取得出来ません."_sj);
    return;
  }
  LockQueue();  // held until the pair is in place
  const std::string number = TakeSequenceNumber();
  const std::string news_user = NewsUserSetting();
  const std::string program = ProgramName();
  const std::string own_address = program + "@" + domain;
  const std::string news_address = news_user + "@" + domain;

  const ArticleScan scan = ScanArticle(in);
  PairWriter pair;
  StartPair(pair, number);
  TextFile& txt = pair.txt;
  DosWriteLine(txt, DateLine(now));
  DosWriteLine(txt, "From: " + own_address);
  DosWriteLine(txt, MessageIdLine(now, NextRandomNumber(random), number));
  DosWriteLine(txt, "Subject: from " + program);
  DosWriteLine(txt, "To: " + news_address);
  DosWriteLine(txt, "");

  const std::string received = "Received: by " + domain + " ; ";
  RewindOrStop(in);
  std::string line;
  bool header = true;
  while (DosReadLine(in, line, kWholeLine)) {
    if (header && StartsWith(line, received) &&
        !DosReadLine(in, line, kWholeLine))
      break;
    if (header && line.empty()) {
      header = false;
      const auto& present = scan.present;
      if (!present[kPath]) WriteJisLine(txt, "NPath: " + program);
      if (!present[kNewsgroups]) WriteJisLine(txt, "NNewsgroups: local");
      if (!present[kDistribution]) WriteJisLine(txt, "NDistribution: local");
      if (!present[kFrom]) WriteJisLine(txt, "NFrom: " + own_address);
      if (!present[kSubject]) WriteJisLine(txt, "NSubject: none");
      if (!present[kDate]) WriteJisLine(txt, "N" + DateLine(now));
      if (!present[kMessageId])
        WriteJisLine(
            txt, "N" + MessageIdLine(now, NextRandomNumber(random), number));
      WriteJisLine(txt, "NLines: " + std::to_string(scan.body_lines));
    }
    if (header) {  // a header line stays one line: CR and LF become blanks
      std::replace(line.begin(), line.end(), '\r', ' ');
      std::replace(line.begin(), line.end(), '\n', ' ');
    }
    WriteNewsLine(txt, line);
  }
  PlacePair(pair, Envelope{domain, own_address, news_address});
  UnlockQueue();
}
