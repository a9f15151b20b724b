// How the queue runner reads a pair and where it sends it: the envelope in
// N.wrk, the route by the recipient, and the separator line of a mail
// appended to a mailbox.

#include "deliver/route.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "deliver/claim.h"
#include "deliver/mailbox.h"
#include "tests/support.h"

namespace {

// The envelope as the runner reads a claimed pair's.
std::string EnvelopeOf(std::string_view name, Envelope& envelope) {
  // The claim is filled in by hand with just the envelope's name, so these tests need no queue
  // listing, no N.txt and no lock.
  Claim claim;
  claim.envelope = std::string(name);
  return ReadClaimedEnvelope(claim, envelope);
}

// A scratch tree whose local mail domain is mypc.example.jp.
struct DeliverTables : ::testing::Test {
  ScratchDir root;
  // With the root at the scratch directory, the DOS name \q\2.wrk is the file q/2.wrk below it.
  // Define("") writes the two host settings alone, so the users keep their default names until a
  // test sets others.
  void SetUp() override {
    setenv("MORVANE_ROOT", root.path.c_str(), 1);
    setenv("ETC", "\\etc", 1);
    Define("");
  }
  // The environment belongs to the whole process; left set, it would point later tests at this
  // test's scratch tree.
  void TearDown() override {
    unsetenv("MORVANE_ROOT");
    unsetenv("ETC");
  }
  // Writes the whole settings file anew, so the host name and domain are put in each time and
  // settings holds just what a test adds, in lines that end in CR LF.
  void Define(const std::string& settings) {
    WriteFile(
        root / "etc/NETWORK.DEF",
        "define Hostname mypc\r\ndefine Domainname example.jp\r\n" + settings);
  }
};

TEST_F(DeliverTables, EnvelopesSoundAndMalformed) {
  // Sound envelopes: an empty sender and a bare name are both accepted, lines may end in CR LF or
  // LF, and the last line needs no end.
  const struct {
    const char* what;
    std::string bytes;
    const char* sender;
    const char* recipient;
  } cases[] = {
      {"a mail", "example.jp\r\ntaro@mypc.example.jp\r\nhanako@example.jp\r\n",
       "taro@mypc.example.jp", "hanako@example.jp"},
      {"no sender", "example.jp\r\n\r\nkelgo@MYPC.example.jp\r\n", "",
       "kelgo@MYPC.example.jp"},
      {"LF lines", "example.jp\ntaro@mypc.example.jp\nrnews@mypc.example.jp\n",
       "taro@mypc.example.jp", "rnews@mypc.example.jp"},
      {"no last line end", "example.jp\r\ntaro\r\nhanako@example.jp", "taro",
       "hanako@example.jp"},
  };
  for (const auto& c : cases) {
    WriteFile(root / "q/2.wrk", c.bytes);
    Envelope envelope;
    EXPECT_EQ(EnvelopeOf("\\q\\2.wrk", envelope), "") << c.what;
    EXPECT_EQ(envelope.domain, "example.jp") << c.what;
    EXPECT_EQ(envelope.sender, c.sender) << c.what;
    EXPECT_EQ(envelope.recipient, c.recipient) << c.what;
  }

  // The recipient is checked before the sender, and the prefix tells which of the two lines was
  // refused; the rows add the reason to it.
  const std::string recipient =
      "its recipient is not an address that can be handed on: ";
  const std::string sender =
      "its sender is not an address that can be handed on: ";
  // An empty fourth line still counts as a line. Of CR CR LF just the last CR goes with the line
  // end; the other stays in the address as a control byte. A \x escape takes in every hex digit
  // after it, so in these rows a character that is not one must follow.
  const struct {
    const char* what;
    std::string bytes;
    std::string why;
  } errors[] = {
      {"empty", "", "it has 0 lines, not three"},
      {"two lines", "example.jp\r\ntaro@mypc.example.jp\r\n",
       "it has 2 lines, not three"},
      {"four lines", "a\r\nb@c.d\r\ne@f.g\r\nh@i.j\r\n",
       "it has more than three lines"},
      {"an empty fourth line", "a\r\nb@c.d\r\ne@f.g\r\n\r\n",
       "it has more than three lines"},
      {"no recipient", "example.jp\r\ntaro@mypc.example.jp\r\n\r\n",
       "its recipient line is empty"},
      {"an option as recipient", "a\r\nb@c.d\r\n-oQ/tmp/evil@example.jp\r\n",
       recipient + "it begins with -"},
      {"a blank", "a\r\nb@c.d\r\nhanako @example.jp\r\n",
       recipient + "it holds a blank or a control byte"},
      {"0x1A", "a\r\nb@c.d\r\nok\x1a@x.y\r\n",
       recipient + "it holds a blank or a control byte"},
      {"a CR before CR LF", "a\r\nb@c.d\r\nhanako@example.jp\r\r\n",
       recipient + "it holds a blank or a control byte"},
      {"DEL", "a\r\nb@c.d\r\nhanako@example.jp\x7f\r\n",
       recipient + "it holds a blank or a control byte"},
      {"Shift-JIS", "a\r\nb@c.d\r\n\x82\xa0@example.jp\r\n",
       recipient + "it holds a byte that is not ASCII"},
      {"an option as sender", "a\r\n-X/tmp/log\r\nhanako@example.jp\r\n",
       sender + "it begins with -"},
      {"a tab in the sender", "a\r\ntaro\t@x.y\r\nhanako@example.jp\r\n",
       sender + "it holds a blank or a control byte"},
  };
  for (const auto& c : errors) {
    WriteFile(root / "q/2.wrk", c.bytes);
    // A new Envelope for each row, so nothing read from the row before can remain in it.
    Envelope envelope;
    EXPECT_EQ(EnvelopeOf("\\q\\2.wrk", envelope), c.why) << c.what;
  }
  Envelope envelope;
  // No case wrote 3.wrk, so this is the envelope that is not there.
  EXPECT_EQ(EnvelopeOf("\\q\\3.wrk", envelope), "it cannot be read");
  // Nobody writes to the FIFO, so an open that blocked would hang the test here. The mkfifo is
  // asserted because a missing file gives the same text, and the next check would then pass
  // without a FIFO.
  ASSERT_EQ(mkfifo((root / "q/4.wrk").c_str(), 0600), 0);
  EXPECT_EQ(EnvelopeOf("\\q\\4.wrk", envelope), "it cannot be read");
}

TEST_F(DeliverTables, RouteByTheRecipient) {
  const struct {
    const char* recipient;
    Route route;
    Route without_mailboxes;  // deliver.requestMail sendmail
  } cases[] = {
      {"rnews@mypc.example.jp", Route::kNews, Route::kNews},
      {"rnews@MYPC.Example.JP", Route::kNews, Route::kNews},
      {"rnews", Route::kNews, Route::kNews},
      {"kelgo@mypc.example.jp", Route::kMailbox, Route::kSendmail},
      {"kelpa@mypc.EXAMPLE.jp", Route::kMailbox, Route::kSendmail},
      {"kelpa", Route::kMailbox, Route::kSendmail},
      {"RNEWS@mypc.example.jp", Route::kSendmail, Route::kSendmail},
      {"Kelpa@mypc.example.jp", Route::kSendmail, Route::kSendmail},
      {"rnews@example.jp", Route::kSendmail, Route::kSendmail},
      {"kelgo@mypc.example.jp.evil", Route::kSendmail, Route::kSendmail},
      {"rnews@mypc.example.jp@x", Route::kSendmail, Route::kSendmail},
      {"rnewsx@mypc.example.jp", Route::kSendmail, Route::kSendmail},
      {"xkelpa@mypc.example.jp", Route::kSendmail, Route::kSendmail},
      {"hanako@example.jp", Route::kSendmail, Route::kSendmail},
      {"taro@mypc.example.jp", Route::kSendmail, Route::kSendmail},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RouteOf(c.recipient, true), c.route) << c.recipient;
    // Without request mailboxes just the kMailbox rows change, to sendmail; news stays news.
    EXPECT_EQ(RouteOf(c.recipient, false), c.without_mailboxes) << c.recipient;
  }
}

TEST_F(DeliverTables, RouteByTheUsersOfTheSettings) {
  // Set after SetUp has written the defaults, so RouteOf has to go by the file as it now stands.
  // The names set here replace the default ones: the last three rows, local users before, now go
  // to sendmail.
  Define(
      "define Velmoran.newsUser news\r\nfile kelto.DownUserfile down\r\n"
      "file kelto.UpUserfile up\r\n");
  const struct {
    const char* recipient;
    Route route;
  } cases[] = {
      {"news@mypc.example.jp", Route::kNews},
      {"down@mypc.example.jp", Route::kMailbox},
      {"up", Route::kMailbox},
      {"rnews@mypc.example.jp", Route::kSendmail},
      {"kelgo@mypc.example.jp", Route::kSendmail},
      {"kelpa@mypc.example.jp", Route::kSendmail},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RouteOf(c.recipient, true), c.route) << c.recipient;
}

TEST_F(DeliverTables, SeparatorLineOfTheEnvelopesSender) {
  // The fields of now are year, month, day, weekday from 0 for Sunday, hour, minute and second.
  // The day is padded with a blank to two places ("Jun  5"), the time with zeros. "a.b" has a dot
  // but no "@", so it is qualified like "taro"; "taro@localhost" has "@" but no dot and becomes
  // MAILER-DAEMON, as do "@" and the empty sender.
  const struct {
    const char* sender;
    DosDateTime now;
    const char* line;
  } cases[] = {
      {"taro@mypc.example.jp",
       {2026, 12, 20, 0, 9, 30, 0},
       "From taro@mypc.example.jp Sun Dec 20 09:30:00 2026"},
      {"x@y.z",
       {1994, 6, 5, 0, 9, 3, 7},
       "From x@y.z Sun Jun  5 09:03:07 1994"},
      {"taro",
       {2000, 1, 1, 6, 0, 0, 0},
       "From taro@mypc.example.jp Sat Jan  1 00:00:00 2000"},
      {"a.b",
       {1999, 12, 31, 5, 23, 59, 59},
       "From a.b@mypc.example.jp Fri Dec 31 23:59:59 1999"},
      {"",
       {2024, 2, 29, 4, 12, 0, 5},
       "From MAILER-DAEMON@mypc.example.jp Thu Feb 29 12:00:05 2024"},
      {"taro@localhost",
       {2026, 3, 10, 2, 7, 8, 9},
       "From MAILER-DAEMON@mypc.example.jp Tue Mar 10 07:08:09 2026"},
      {"@",
       {2026, 11, 11, 3, 1, 2, 3},
       "From MAILER-DAEMON@mypc.example.jp Wed Nov 11 01:02:03 2026"},
  };
  // The two calls are chained as HandOver chains them, with a fixed time in place of the clock.
  for (const auto& c : cases)
    EXPECT_EQ(SeparatorLine(SeparatorSender(c.sender), c.now), c.line)
        << c.sender;
}

}  // namespace
