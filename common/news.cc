// Local news delivery: the article wrapped as a mail to the news user.
#include "common/news.h"

#include <array>
#include <cstdint>
#include <string>

#include "common/config.h"
#include "common/dates.h"
#include "common/kanji.h"
#include "common/runner.h"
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

ArticleScan ScanArticle(std::string_view article_file) {
  ArticleScan scan;
  TextFile in;
  OpenReadOrStop(in, article_file);
  std::string line;
  while (DosReadLine(in, line, kWholeLine)) {
    if (scan.has_body) {
      ++scan.body_lines;
    } else if (line.empty()) {
      scan.has_body = true;
    } else {
      const std::string lower = LowerAscii(line.substr(0, 14));
      for (size_t i = 0; i < kNewsNames.size(); ++i)
        if (StartsWith(lower, kNewsNames[i])) scan.present[i] = true;
    }
  }
  CloseOrStop(in);
  return scan;
}

}  // namespace

void DeliverNews(std::string_view article_file) {
  const DosDateTime now = DosClock();
  uint32_t random = ClockSeed(now);
  const std::string domain = LocalMailDomain();
  if (domain == ".") {
    Say("ドメイン名が取得出来ません."_sj);
    return;
  }
  const std::string number = FreeSequenceNumber(NextNumberText(ReadSequence()));
  const std::string news_user = NewsUserSetting();
  const std::string program = ProgramName();
  const std::string own_address = program + "@" + domain;
  const std::string news_address = news_user + "@" + domain;

  const ArticleScan scan = ScanArticle(article_file);
  const std::string base = QueueDirectory() + number;
  TextFile txt, in;
  CreateOrStop(txt, base + ".txt");
  DosWriteLine(txt, DateLine(now));
  DosWriteLine(txt, "From: " + own_address);
  DosWriteLine(txt, MessageIdLine(now, NextRandomNumber(random), number));
  DosWriteLine(txt, "Subject: from " + program);
  DosWriteLine(txt, "To: " + news_address);
  DosWriteLine(txt, "");

  const std::string received = "Received: by " + domain + " ; ";
  OpenReadOrStop(in, article_file);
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
    WriteJisLine(txt, "N" + line);
  }
  CloseOrStop(in);
  CloseOrStop(txt);

  TextFile wrk;
  CreateOrStop(wrk, base + ".wrk");
  DosWriteLine(wrk, domain);
  DosWriteLine(wrk, own_address);
  DosWriteLine(wrk, news_address);
  CloseOrStop(wrk);
  WriteSequence(number);
}
