// morvane end to end: the bundled capture log of one call (examples/call.log)
// is converted in a scratch tree, and every queue pair is read back by an
// outside reader (tests/queue_judge.py: Python's email package and codecs)
// and held against the lines of the log itself, which the same reader
// decodes from code page 932. Small logs of single cases are in
// tests/converter_small_logs_test.cc.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "tests/converter_support.h"

namespace {

using namespace converter_tests;

const std::string kExampleLog = MORVANE_SOURCE_DIR "/examples/call.log";

const std::string kServiceDomain = "@niftyserve.or.jp";
const std::string kBanner = "---- morvane 自動News化 System -------------";
// The call took place on Sunday 1995-03-12; the log was last written at
// 22:47 Japan time.
constexpr char kCallDate[] = "95/03/12 22:47";

const std::string kDatePattern =
    "(Sun|Mon|Tue|Wed|Thu|Fri|Sat), ([1-9]|[12][0-9]|3[01]) "
    "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{2} "
    "[0-9]{2}:[0-9]{2}:[0-9]{2} JST";

// The Message-Id that queue submission gives the message whose first pair
// is number: USER, the clock stamp and a number 0-98, the pair's number.
std::string QueueMessageId(int number) {
  return "<TARO\\.[0-9]{2}(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)"
         "[0-9]{10}\\." +
         std::to_string(number) + "@mypc\\.mydom>";
}

// ---- What the log says each item must be -----------------------------------

// A line as expected ("Name: value" for a header): the exact text, or a
// regular expression the whole line must match.
struct Want {
  std::string text;
  bool pattern = false;
};
Want Is(const std::string& name, const std::string& value) {
  return {name + ": " + value, false};
}
Want Like(const std::string& name, const std::string& pattern) {
  return {name + ": " + pattern, true};
}
Want Line(const std::string& text) { return {text, false}; }

std::vector<std::string> HeaderLines(const std::vector<Header>& headers) {
  std::vector<std::string> lines;
  for (const Header& header : headers)
    lines.push_back(header.name + ": " + header.value);
  return lines;
}

void ExpectLines(const std::vector<std::string>& got,
                 const std::vector<Want>& wanted, const std::string& where) {
  bool same = got.size() == wanted.size();
  for (size_t i = 0; same && i < got.size(); ++i)
    same = wanted[i].pattern
               ? std::regex_match(got[i], std::regex(wanted[i].text))
               : got[i] == wanted[i].text;
  if (same) return;
  std::string got_text, wanted_text;
  for (const std::string& line : got) got_text += "  " + line + "\n";
  for (const Want& want : wanted)
    wanted_text += (want.pattern ? "~ " : "  ") + want.text + "\n";
  ADD_FAILURE() << where << "\ngot:\n"
                << got_text << "wanted:\n"
                << wanted_text;
}

enum class Screen { kMail, kBill, kMessage, kList };

// One captured item of a log, in the order of the queue.
struct Item {
  Screen screen;
  // Its body is the log lines after the first line (from the end of the item
  // before) that starts with `after`, up to the next line that starts with
  // `before`, less what its screen drops.
  std::string after, before;
  std::vector<Want> captured;  // the header block the capture writes
  std::vector<Want> added;     // what queue submission adds to it
  std::vector<std::string> trailer;
  std::string group;   // articles
  std::string sender;  // mails: the From address
};

bool Dropped(Screen screen, const std::string& line) {
  auto starts = [&](std::string_view prefix) {
    return line.compare(0, prefix.size(), prefix) == 0;
  };
  switch (screen) {
    case Screen::kMail:  // echoes and the continue prompt
      return starts("＞") || starts("続き (改行で表示　E:終了)");
    case Screen::kBill:  // empty lines, echoes and the menu
      return line.empty() || starts("＞") || line == "利用料金情報    BILL" ||
             line == " 1. ご案内                   2. 利用料金明細" ||
             line == " 3. サービス利用料金一覧";
    case Screen::kMessage:  // the answer Enter and the continue prompt
      return line == "＞" || starts("続き（改行で表示　S:次の発言）");
    case Screen::kList:  // empty lines, echoes and the page prompt
      return line.empty() || line == "＞" || starts("番号 (改行で次頁)");
  }
  return false;
}

std::vector<std::string> CapturedLines(const std::vector<std::string>& log,
                                       size_t& cursor, const Item& item) {
  auto starts = [](const std::string& line, const std::string& prefix) {
    return line.compare(0, prefix.size(), prefix) == 0;
  };
  std::vector<std::string> lines;
  while (cursor < log.size() && !starts(log[cursor], item.after)) ++cursor;
  EXPECT_LT(cursor, log.size()) << "no log line starts with " << item.after;
  for (++cursor; cursor < log.size() && !starts(log[cursor], item.before);
       ++cursor)
    if (!Dropped(item.screen, log[cursor])) lines.push_back(log[cursor]);
  EXPECT_LT(cursor, log.size()) << "no log line starts with " << item.before;
  return lines;
}

Item Mail(std::string subject_line, std::string id, std::string handle,
          std::string date, std::string subject) {
  const std::string address = id + kServiceDomain;
  return {
      Screen::kMail,
      subject_line,
      "受信後 (1:削除",
      {Is("From", address), Is("Reply-To", address), Is("X-From", handle),
       Is("Date", date), Is("Subject", subject), Is("To", "taro@mypc.mydom")},
      {Is("Sender", "taro@mypc.mydom"), Is("Return-Path", "<taro@mypc.mydom>")},
      {},
      "",
      address};
}

Item Bill(std::string after) {
  return {Screen::kBill,
          std::move(after),
          "日毎情報 (改行で表示  E:終了",
          {Is("From", "morvane@mypc.mydom"),
           Is("Subject",
              "Nifty-Serve Bill Information (" + std::string(kCallDate) + ")"),
           Is("To", "taro@mypc.mydom")},
          {Like("Date", kDatePattern), Is("Sender", "taro@mypc.mydom"),
           Is("Return-Path", "<taro@mypc.mydom>")},
          {"---------", "Nifty アクセス状況をお知らせ致しました by morvane"},
          "",
          "morvane@mypc.mydom"};
}

// A conference message; the header line starts with number. handle is the
// 18 or 16 bytes of the header line, trimmed its header value. A comment on
// a message queued before it has References: that message's Message-Id.
Item Message(std::string group, std::string number, std::string before,
             std::string id, std::string handle, std::string trimmed,
             std::string subject, std::string references = "") {
  const std::string forum = "山歩きフォーラム";
  std::string dotted = number;
  dotted[dotted.find('/')] = '.';
  Item item = {
      Screen::kMessage,
      number,
      std::move(before),
      {Is("Path", "taro"), Is("Newsgroups", group), Is("Subject", subject),
       Is("From", id + kServiceDomain), Is("Handle-Name", trimmed),
       Is("Mes-Message-id", number), Is("References", references),
       Is("Keywords", "automatic_posting, Nifty-Searve"),
       Is("Forum-Name", forum), Is("Distribution", "local"),
       Is("Message-Id",
          "<" + group + "." + dotted + "." + id + kServiceDomain + ">"),
       Is("Posting-Front-End", "morvane Ver 0.4.0")},
      {Like("Date", kDatePattern), Is("Sender", "taro@mypc.mydom")},
      {"", kBanner, id + kServiceDomain + " " + handle},
      group,
      ""};
  if (references.empty()) item.captured.erase(item.captured.begin() + 6);
  return item;
}

// A library list; its body follows the line that starts with after.
Item List(std::string group, std::string after, std::string before,
          std::string forum = "山歩きフォーラム") {
  std::vector<std::string> trailer = {"", ""};
  trailer.insert(trailer.end(), kSignature.begin(), kSignature.end());
  std::string id_pattern = "<";
  for (char c : group)
    id_pattern += c == '.' ? std::string("\\.") : std::string(1, c);
  id_pattern += "\\..+@niftyserve\\.or\\.jp>";
  return {Screen::kList,
          std::move(after),
          std::move(before),
          {Is("Path", "taro"), Is("Newsgroups", group),
           Is("Subject", "Libraly list (" + std::string(kCallDate) + ")"),
           Is("Followup-To", "local.download"),
           Is("Keywords", "automatic_posting, Nifty-Searve"),
           Is("Forum-Name", forum), Is("Distribution", "local"),
           Like("Message-Id", id_pattern),
           Is("Posting-Front-End", "morvane Ver 0.4.0")},
          {Like("Date", kDatePattern), Is("From", "taro@mypc.mydom"),
           Is("Sender", "taro@mypc.mydom")},
          trailer,
          group,
          ""};
}

// The items of examples/call.log, in the order they are queued.
std::vector<Item> ExampleItems() {
  const std::string mes2 = "local.fyamap.mes2", mes7 = "local.fyamap.mes7";
  const std::string lib5 = "local.fyamap.lib5";
  const std::string heading = "番号  ID       登録日付 バイト  参照   データ名";
  return {
      Mail("    題名：今度の山行について", "QJB02461", "山田　太郎      ",
           "Fri, 10 Mar 95 21:14:00 JST", "今度の山行について"),
      Mail("    題名：Re: 装備リスト（春山用）", "MXT05137", "北岳ほたる      ",
           "Sat, 11 Mar 95 08:02:00 JST", "Re: 装備リスト（春山用）"),
      Bill("＞go bill"),
      Message(mes2, "831/825", "832/831", "QJB02461", "山の小径　　　　　",
              "山の小径", "北アルプスの残雪状況（3/11）"),
      Message(mes2, "832/831", "－この発言に対するコメントはありません－",
              "MXT05137", "北岳ほたる　　　　", "北岳ほたる",
              "Re:北アルプスの残雪状況",
              "<local.fyamap.mes2.831.825.QJB02461@niftyserve.or.jp>"),
      Message(mes7, "12873/12870", "＞S", "KHA00713", "沢登り一郎　　　",
              "沢登り一郎", "ザック選びの相談"),
      Message(mes7, "12874/12873", "－この他にコメントはありません。",
              "QJB02461", "山の小径　　　　", "山の小径", "Re:ザック選びの相談",
              "<local.fyamap.mes7.12873.12870.KHA00713@niftyserve.or.jp>"),
      List(lib5, heading, "処理 (1:ダウンロード  E:終了)"),
      List(lib5, heading, "＞bye"),  // the date scan
  };
}

std::string ExampleLog() {
  std::string log = ReadFile(kExampleLog);
  EXPECT_FALSE(log.empty()) << "cannot read " << kExampleLog;
  return log;
}

// ---- The example call ------------------------------------------------------

TEST_F(ConverterRun, ExampleCallReportsEveryItem) {
  CommandResult run = Convert(ExampleLog(), "");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output,
            "morvane: start\n"
            "morvane: Mail Recevie: QJB02461@niftyserve.or.jp\n"
            "morvane: Mail Recevie: MXT05137@niftyserve.or.jp\n"
            "morvane: Bill Information Mail Send\n"
            "morvane: NewsGrup <local.fyamap.mes2>\n"
            "morvane: NewsGrup <local.fyamap.mes2>\n"
            "morvane: NewsGrup <local.fyamap.mes7>\n"
            "morvane: NewsGrup <local.fyamap.mes7>\n"
            "morvane: NewsGrup <local.fyamap.lib5>\n"
            "morvane: NewsGrup <local.fyamap.lib5>\n"
            "morvane: end\n");
  // The work files are gone; the queue holds the pairs 101 to 109 and the
  // sequence file names the last.
  EXPECT_EQ(Listing("tmp"), std::vector<std::string>());
  std::vector<std::string> names = {"sequence.seq"};
  for (int n = 101; n <= 109; ++n) {
    names.push_back(std::to_string(n) + ".txt");
    names.push_back(std::to_string(n) + ".wrk");
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(Listing("spool/mqueue"), names);
  EXPECT_EQ(ReadFile(root / "spool/mqueue/sequence.seq"), "109\r\n");
}

TEST_F(ConverterRun, ExampleCallQueuesWhatTheScreensShowed) {
  ASSERT_EQ(Convert(ExampleLog(), "").exit_code, 0);
  Judged judged = JudgeQueue();
  EXPECT_EQ(judged.errors, std::vector<std::string>());
  const std::vector<Item> items = ExampleItems();
  ASSERT_EQ(judged.pairs.size(), items.size());

  size_t cursor = 0;
  std::vector<std::string> list_ids;
  for (size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    const QueuedPair& pair = judged.pairs[i];
    const int number = 101 + static_cast<int>(i);
    const std::string where = "pair " + std::to_string(pair.number) +
                              " (item after " + item.after + ")";
    EXPECT_EQ(pair.number, number) << where;

    std::vector<std::string> body = CapturedLines(judged.lines, cursor, item);
    EXPECT_FALSE(body.empty()) << where;
    body.insert(body.end(), item.trailer.begin(), item.trailer.end());
    const std::vector<Want> mime = {
        Is("MIME-Version", "1.0"),
        Is("Content-Type", "text/plain; charset=ISO-2022-JP")};

    if (item.screen == Screen::kMail || item.screen == Screen::kBill) {
      // A mail to the user, from the sender it names.
      EXPECT_EQ(pair.wrk, (std::vector<std::string>{"mypc.mydom", item.sender,
                                                    "taro@mypc.mydom"}))
          << where;
      std::vector<Want> headers = item.captured;
      headers.insert(headers.end(), item.added.begin(), item.added.end());
      headers.push_back(Like("Message-Id", QueueMessageId(number)));
      headers.insert(headers.end(), mime.begin(), mime.end());
      ExpectLines(HeaderLines(pair.headers), headers, where);
      EXPECT_EQ(Texts(pair.body), body) << where;
      EXPECT_TRUE(pair.article_headers.empty()) << where;
      continue;
    }

    // An article: a mail to the news user, every article line behind "N".
    EXPECT_EQ(pair.wrk,
              (std::vector<std::string>{"mypc.mydom", "morvane@mypc.mydom",
                                        "rnews@mypc.mydom"}))
        << where;
    ExpectLines(HeaderLines(pair.headers),
                {Like("Date", kDatePattern), Is("From", "morvane@mypc.mydom"),
                 Like("Message-Id", QueueMessageId(number)),
                 Is("Subject", "from morvane"), Is("To", "rnews@mypc.mydom")},
                where);
    std::vector<Want> headers = item.captured;
    headers.insert(headers.end(), item.added.begin(), item.added.end());
    headers.insert(headers.end(), mime.begin(), mime.end());
    headers.push_back(Is("Lines", std::to_string(body.size())));
    ExpectLines(HeaderLines(pair.article_headers), headers, where);
    EXPECT_EQ(Texts(pair.article_body), body) << where;
    for (const BodyLine& line : pair.body)
      EXPECT_EQ(line.text.substr(0, 1), "N") << where << ": " << line.text;
    if (item.screen == Screen::kList)
      for (const Header& header : pair.article_headers)
        if (header.name == "Message-Id") list_ids.push_back(header.value);
  }
  // The list and the date scan of one library are two articles.
  ASSERT_EQ(list_ids.size(), 2u);
  EXPECT_NE(list_ids[0], list_ids[1]);

  // Every line with kanji goes back to single-byte mode before its end.
  for (const QueuedPair& pair : judged.pairs)
    for (const auto* lines : {&pair.body, &pair.article_body})
      for (const BodyLine& line : *lines)
        EXPECT_TRUE(line.mode == "J" || line.mode == "-")
            << pair.number << ": " << line.text;
}

TEST_F(ConverterRun, ExampleCallInDisplayModeQueuesNothing) {
  CommandResult run = Convert(ExampleLog(), "-d");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(Listing("spool/mqueue"), std::vector<std::string>{"sequence.seq"});
  EXPECT_EQ(ReadFile(root / "spool/mqueue/sequence.seq"), "100\r\n");
  EXPECT_EQ(Listing("tmp"), std::vector<std::string>());
  // Nothing is remembered: no history is made.
  EXPECT_FALSE(std::filesystem::exists(root / "spool/morvane.his"));

  // Each item as it would have gone to the work file, then its marker line.
  Judged log = Judge("--log " + ShellQuote(root / "call.log"));
  std::vector<Want> wanted = {Line("morvane: start")};
  size_t cursor = 0;
  for (const Item& item : ExampleItems()) {
    // Display mode looks up no thread: no message shows References.
    for (const Want& want : item.captured)
      if (!want.text.starts_with("References: ")) wanted.push_back(want);
    wanted.push_back(Line(""));
    for (const std::string& line : CapturedLines(log.lines, cursor, item))
      wanted.push_back(Line(line));
    if (item.screen == Screen::kMessage)
      wanted.push_back(Line(""));  // shown with one more empty line
    for (const std::string& line : item.trailer) wanted.push_back(Line(line));
    switch (item.screen) {
      case Screen::kMail:
        wanted.push_back(Line("----- close -----"));
        break;
      case Screen::kBill:
        wanted.push_back(Line("------ close -----"));
        break;
      case Screen::kMessage:
      case Screen::kList:
        wanted.push_back(Line("------ close -------"));
        wanted.push_back(Line("morvane: NewsGrup <" + item.group + ">"));
        break;
    }
  }
  wanted.push_back(Line("morvane: end"));

  Judged shown = JudgeText(run.output);
  EXPECT_EQ(shown.errors, std::vector<std::string>());
  ExpectLines(shown.lines, wanted, "standard output of -d");

  // Display mode leaves the history alone: it makes none, and after a
  // queuing run it marks no item as queued before and changes no byte.
  EXPECT_FALSE(PathExists(root / "spool/morvane.his"));
  ASSERT_EQ(Convert(ExampleLog(), "").exit_code, 0);
  const std::string history = ReadFile(root / "spool/morvane.his");
  ASSERT_FALSE(history.empty());
  CommandResult again = Convert(ExampleLog(), "-d");
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(again.output.find(Utf8ToSjis(" (キュー済み)")), std::string::npos);
  EXPECT_EQ(again.output, run.output);
  EXPECT_EQ(ReadFile(root / "spool/morvane.his"), history);
}

}  // namespace

namespace {

using namespace converter_tests;

// The example call as another terminal program saves it, in UTF-8 or in
// EUC-JP (made by iconv), queues the same mails and articles, byte for
// byte, as the Shift-JIS log, under a clock standing still; so does a log
// of LF line ends.
TEST_F(ConverterRun, ExampleCallInUtf8OrEucJpQueuesTheSameBytes) {
  auto run = [&](const std::string& log) {
    std::filesystem::remove_all(root / "spool");
    WriteFile(root / "spool/mqueue/sequence.seq", "100\r\n");
    WriteFile(root / "call.log", log);
    const CommandResult result = RunCommand(
        "cd " + ShellQuote(root.path) +
        " && touch -d '1995-03-12 13:47:00 UTC' call.log && env -u ETC "
        "MORVANE_ROOT=" +
        ShellQuote(root.path) +
        " TMP=/tmp USER=taro HOME=/home"
        " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}"
        "verify_asan_link_order=0\" faketime -f '2026-12-20 09:30:00' " +
        kMorvane + " -f call.log 2>&1");
    std::string whole = std::to_string(result.exit_code) + result.output;
    for (const std::string& name : Listing("spool/mqueue"))
      whole += "== " + name + "\n" + ReadFile(root / ("spool/mqueue/" + name));
    return whole;
  };
  const std::string sjis = ExampleLog();
  const std::string want = run(sjis);
  EXPECT_NE(want.find("== 109.txt"), std::string::npos) << want;
  const struct {
    const char* code;
    std::string log;
  } cases[] = {
      {"UTF-8", RunFilter("iconv -f CP932 -t UTF-8", sjis)},
      {"EUC-JP", RunFilter("iconv -f CP932 -t EUC-JP-MS", sjis)},
      {"UTF-8, LF", RunFilter("iconv -f CP932 -t UTF-8 | tr -d '\\r'", sjis)},
  };
  for (const auto& c : cases) {
    ASSERT_NE(c.log, sjis) << c.code;
    EXPECT_EQ(run(c.log), want) << c.code;
  }
}

}  // namespace
