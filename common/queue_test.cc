// The queue's names, its sequence file and its free numbers.

#include "common/queue.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/runner.h"
#include "tests/queue_support.h"

namespace {

using Sequence = QueueTree;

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
  std::filesystem::remove(Queue("sequence.seq"));
  EXPECT_EQ(ReadSequence(), "1");
  EXPECT_EQ(NextNumberText(ReadSequence()), "2");
}

TEST_F(Sequence, WriteReplacesTheFileOrSilentlyLeavesIt) {
  SetSequence("41\r\nold second line\r\n");
  WriteSequence("42");
  EXPECT_EQ(ReadFile(Queue("sequence.seq")), "42\r\n");

  // A sequence file that cannot be created: nothing said, nothing ends.
  std::filesystem::remove(Queue("sequence.seq"));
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
  EXPECT_EQ(FreeSequenceNumber("42"), "44");
  EXPECT_EQ(FreeSequenceNumber("44"), "44");
  EXPECT_EQ(FreeSequenceNumber("45"), "46");
  WriteFile(Queue("99999999.txt"), "");
  EXPECT_EQ(FreeSequenceNumber("99999999"), "1");
}

}  // namespace
