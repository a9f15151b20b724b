// The queue's names, its sequence file and its free numbers, the pair
// writer, the listing of the pairs and the reading of an envelope.

#include "common/queue.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/numbers.h"
#include "tests/queue_support.h"

namespace {

using Sequence = QueueTree;

// What cannot be read as a number (letters, "-5", an empty line, an empty file) counts as nothing
// used, so the next number is 1; 99999999 wraps to 1 too. A second line is never looked at.
TEST_F(Sequence, FirstLineGivesTheNextNumber) {
  struct {
    const char* file;
    const char* next;
  } cases[] = {
      {"41\r\n", "42"},
      {"41\r\n99\r\n", "42"},
      {"41", "42"},
      {"99999998\r\n", "99999999"},
      {"99999999\r\n", "1"},
      {"abc\r\n", "1"},
      {"-5\r\n", "1"},
      {"\r\n", "1"},
      {"", "1"},
  };
  for (const auto& c : cases) {
    SetSequence(c.file);
    EXPECT_EQ(NextNumberText(ReadSequence()), c.next) << c.file;
  }
  // A missing file is not an empty one: ReadSequence then answers "1" itself, as if 1 were used,
  // and the next number is 2.
  std::filesystem::remove(Queue("sequence.seq"));
  EXPECT_EQ(ReadSequence(), "1");
  EXPECT_EQ(NextNumberText(ReadSequence()), "2");
}

TEST_F(Sequence, WriteReplacesTheFileOrSilentlyLeavesIt) {
  // The new text goes to a temporary that replaces the whole file, so the old second line must
  // vanish with it.
  SetSequence("41\r\nold second line\r\n");
  WriteSequence("42");
  EXPECT_EQ(ReadFile(Queue("sequence.seq")), "42\r\n");

  // A sequence file that cannot be created: nothing said, nothing ends.
  std::filesystem::remove(Queue("sequence.seq"));
  // A directory under the file's name makes the closing DosReplace fail; WriteSequence erases its
  // temporary and returns, and "43" is lost without a word.
  std::filesystem::create_directory(Queue("sequence.seq"));
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  WriteSequence("43");
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(ReadSequence(), "1");
}

TEST_F(Sequence, LongSpoolPathIsNotCut) {
  const std::string spool = "\\" + std::string(90, 's');
  Define("define Hostname mypc\r\ndirectory SpoolDir " + spool + "\r\n");
  // The host directory is made under root without the leading backslash of the DOS path. Its 90
  // letters alone take the full name past 79 characters.
  std::filesystem::create_directories(root / (spool.substr(1) + "/mqueue"));
  EXPECT_GT(SequenceFileName().size(), 79u);
  WriteSequence("7");
  EXPECT_EQ(ReadFile(root / (spool.substr(1) + "/mqueue/sequence.seq")),
            "7\r\n");
  EXPECT_EQ(ReadSequence(), "7");
}

TEST_F(Sequence, FreeNumberSkipsEveryTakenPair) {
  WriteFile(Queue("42.txt"), "");
  WriteFile(Queue("43.WRK"), "");  // found without regard to case
  WriteFile(Queue("45.txt"), "");
  // One half of a pair is enough to take its number: 42 has only a .txt, 43 only a .WRK, so the
  // search steps on to 44.
  EXPECT_EQ(FreeSequenceNumber("42"), "44");
  EXPECT_EQ(FreeSequenceNumber("44"), "44");
  EXPECT_EQ(FreeSequenceNumber("45"), "46");
  WriteFile(Queue("99999999.txt"), "");
  // The step after the highest number wraps, and 1 has no files here.
  EXPECT_EQ(FreeSequenceNumber("99999999"), "1");
}

// Under the lock the queue's names are known from its listing: files that
// another program made between two holds of the lock are found too.
TEST_F(Sequence, FreeNumberUnderTheLockSeesOtherProgramsFiles) {
  WriteFile(Queue("42.txt"), "");
  WriteFile(Queue("43.WRK"), "");
  LockQueue();
  EXPECT_EQ(FreeSequenceNumber("42"), "44");
  EXPECT_EQ(FreeSequenceNumber("44"), "44");
  UnlockQueue();
  const struct {
    const char* made;
    const char* free;
  } cases[] = {{"44.Txt", "45"}, {"45.wrk", "46"}, {"46.txt", "47"}};
  int step = 0;
  // The search starts at 44 in each pass, so the answer moves on by one only if the file just made
  // is seen; the files of earlier passes stay.
  for (const auto& c : cases) {
    WriteFile(Queue(c.made), "");
    // A time of its own: two changes within one tick of the clock would
    // leave the directory's time as it was.
    std::filesystem::last_write_time(
        root / "spool/mqueue",
        std::filesystem::file_time_type(std::chrono::hours(++step)));
    LockQueue();
    EXPECT_EQ(FreeSequenceNumber("44"), c.free) << c.made;
    UnlockQueue();
  }
}

using QueueFiles = QueueTree;

TEST_F(QueueFiles, PairIsWrittenWholeAndPrivate) {
  SetSequence("41\r\n");
  LockQueue();
  PairWriter pair;
  // TakeSequenceNumber only picks 42, the one after 41; StartPair writes it off and opens the
  // message under a temporary name.
  StartPair(pair, TakeSequenceNumber());
  DosWriteLine(pair.txt, "Subject: x");
  DosWriteLine(pair.txt, "");
  DosWriteLine(pair.txt, "body");
  PlacePair(pair, Envelope{"h.d", "", "r@h.d"});
  UnlockQueue();
  // The listing also proves that no temporary outlives PlacePair.
  EXPECT_EQ(QueueListing(), "42.txt 42.wrk sequence.seq ");
  EXPECT_EQ(ReadFile(Queue("42.txt")), "Subject: x\r\n\r\nbody\r\n");
  // An empty sender keeps its line, as the envelope must have exactly three.
  EXPECT_EQ(ReadFile(Queue("42.wrk")), "h.d\r\n\r\nr@h.d\r\n");
  for (const char* name : {"42.txt", "42.wrk"}) {
    struct stat st;
    ASSERT_EQ(stat(Queue(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
  EXPECT_EQ(SequenceAtEnd(), "42\r\n");
}

TEST(PairNumber, NamesOfPairFilesAndTheRest) {
  const struct {
    const char* name;
    uint32_t number;
  } cases[] = {
      {"1.txt", 1},
      {"1.wrk", 1},
      {"1.out", 1},
      {"42.TXT", 42},
      {"42.Wrk", 42},
      {"12345678.out", 12345678},
      {"99999999.txt", 99999999},
  };
  for (const auto& c : cases) EXPECT_EQ(PairNumber(c.name), c.number) << c.name;
  // The digits end at the first dot, which may stand at index 8 at most: "100000000.txt" has it at
  // 9 and gives 0. "1.txt.bak" fails because its extension is read as "txt.bak".
  const char* errors[] = {
      "0.txt",  "01.txt", "007.wrk", "100000000.txt", ".txt",       "txt",
      "1",      "1.",     "1.tmp",   "1.tx",          "1.txt.bak",  "1a.txt",
      "-1.txt", " 1.txt", "1 .txt",  "sequence.seq",  "t123-4.tmp", "1.txt~",
  };
  for (const char* name : errors) EXPECT_EQ(PairNumber(name), 0u) << name;
}

TEST_F(QueueFiles, ListingHoldsTheNumbersOfPairFilesOnly) {
  for (const char* name :
       {"2.txt", "2.wrk", "10.OUT", "3.Wrk", "99999999.txt", "sequence.seq",
        "t123-0.tmp", "007.txt", "0.wrk", "123456789.txt", "4.txt.bak", "5.doc",
        "x.txt", ".txt", "6"})
    WriteFile(Queue(name), "");
  std::filesystem::create_directory(Queue("8.out"));  // taken: said later
  // The stale 77 shows that the list is cleared first. Number 2 has two files but is listed once,
  // and 8 counts although it is a directory, since names alone decide.
  std::vector<uint32_t> numbers = {77};
  ASSERT_TRUE(ListQueueNumbers(QueueDirectory(), numbers));
  EXPECT_EQ(numbers, (std::vector<uint32_t>{2, 3, 8, 10, 99999999}));
  EXPECT_FALSE(ListQueueNumbers("\\spool\\none\\", numbers));
}

TEST_F(QueueFiles, EnvelopeIsThreeLinesWithARecipient) {
  struct {
    const char* file;
    const char* domain;
    const char* sender;
    const char* recipient;
  } cases[] = {
      {"h.d\r\ns@h.d\r\nr@h.d\r\n", "h.d", "s@h.d", "r@h.d"},
      {"h.d\n\nr@h.d\n", "h.d", "", "r@h.d"},
      {"h.d\r\ns\x1a\r\nr\rx", "h.d", "s\x1a", "r\rx"},
  };
  // Lines may end in CR LF or a bare LF, and the last may lack an ending; a lone CR or a 0x1A byte
  // stays in the text.
  for (const auto& c : cases) {
    WriteFile(Queue("2.wrk"), c.file);
    Envelope envelope;
    EXPECT_EQ(ReadEnvelope(QueueDirectory() + "2.wrk", envelope), "") << c.file;
    EXPECT_EQ(envelope.domain, c.domain);
    EXPECT_EQ(envelope.sender, c.sender);
    EXPECT_EQ(envelope.recipient, c.recipient);
  }
  struct {
    const char* file;
    const char* why;
  } errors[] = {
      {"", "it has 0 lines, not three"},
      {"h.d\r\ns\r\n", "it has 2 lines, not three"},
      {"h.d\r\ns\r\nr\r\nmore\r\n", "it has more than three lines"},
      {"h.d\r\ns\r\n\r\n", "its recipient line is empty"},
  };
  // ReadEnvelope stops after a fourth line, which is enough to refuse the file. An empty third
  // line still counts as a line, so it gets a reason of its own.
  for (const auto& e : errors) {
    WriteFile(Queue("2.wrk"), e.file);
    Envelope envelope;
    EXPECT_EQ(ReadEnvelope(QueueDirectory() + "2.wrk", envelope), e.why)
        << e.file;
  }
  std::filesystem::remove(Queue("2.wrk"));
  // The link's target is a valid envelope, so only the link itself can be the cause of the
  // refusal.
  std::filesystem::create_symlink(Queue("elsewhere"), Queue("2.wrk"));
  WriteFile(Queue("elsewhere"), "h.d\r\ns\r\nr\r\n");
  Envelope envelope;
  EXPECT_EQ(ReadEnvelope(QueueDirectory() + "2.wrk", envelope),
            "it cannot be read");
}

}  // namespace
