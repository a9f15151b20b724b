// Queue submission of a message with attachment markers: the composer's
// parts, played by a stand-in, inside a multipart message; queued mail is
// read back by Python's email package (tests/mailparse.py).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/kanji.h"
#include "common/submit.h"
#include "host/handles.h"
#include "tests/queue_support.h"

namespace {

struct PartCall {
  std::string boundary, prompt;
  mode_t work_mode = 0;
};
std::vector<PartCall> part_calls;

// Stands in for the composer: one small base64 part.
void FakePart(TextFile& file, std::string_view boundary,
              std::string_view prompt) {
  // The part goes into the message held in memory, or into a temporary of
  // mode 0600 once it outgrew that: never into a file others can read.
  // Looked at through the host's own view of the file.
  const host_detail::FileState& state = host_detail::StateOf(file);
  struct stat st {};
  if (state.memory)
    st.st_mode = 0600;
  else
    fstat(state.fd, &st);
  part_calls.push_back(
      {std::string(boundary), std::string(prompt), st.st_mode & 07777});
  DosWriteLine(file, "--" + std::string(boundary));
  DosWriteLine(file, "Content-Type: application/octet-stream");
  DosWriteLine(file, "Content-Transfer-Encoding: base64");
  DosWriteLine(file, "");
  DosWriteLine(file, "QUJD");
}

// Whether another program could take the queue lock now: a descriptor of
// its own on the queue directory, locked without waiting.
bool QueueLockFree() {
  const int fd =
      open(DosHostPath(QueueDirectory()).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}
std::vector<bool> lock_free_in_part;

// The composer's dialog waits for the user: the queue is not held meanwhile.
void PartNotingTheLock(TextFile& file, std::string_view boundary,
                       std::string_view prompt) {
  lock_free_in_part.push_back(QueueLockFree());
  FakePart(file, boundary, prompt);
}

struct Attach : QueueTree {
  void SetUp() override {
    QueueTree::SetUp();
    part_calls.clear();
  }
  void TearDown() override {
    SetMimePartWriter(nullptr);
    QueueTree::TearDown();
  }
  // The parsed mail with the boundary of the composer calls written as
  // "(boundary)".
  std::string ParsedParts(const std::string& name) {
    std::string text = Parsed(name);
    if (part_calls.empty()) return text;
    const std::string boundary = part_calls[0].boundary;
    for (size_t at; (at = text.find(boundary)) != std::string::npos;)
      text.replace(at, boundary.size(), "(boundary)");
    return text;
  }
  std::string body =
      "To: a@b\n"
      "Subject: 写真\n"
      "From: taro@mypc.mydom\n"
      "\n"
      "見て下さい\n"
      "{\\mime}c:\\pic.gif\n"
      "\n"
      "後の文\n"
      "{\\MIME}\n";
};

TEST_F(Attach, MarkersMakeMultipartAroundTheParts) {
  SetMimePartWriter(FakePart);
  const DosDateTime before = DosClock();
  SubmitMessage(Message(body), AttachmentMarkers::kHonour);
  const DosDateTime after = DosClock();
  ASSERT_EQ(part_calls.size(), 2u);
  EXPECT_EQ(part_calls[0].prompt, "c:\\pic.gif");
  EXPECT_EQ(part_calls[1].prompt, "");
  EXPECT_EQ(part_calls[1].boundary, part_calls[0].boundary);
  EXPECT_TRUE(part_calls[0].boundary == MultipartBoundary(before) ||
              part_calls[0].boundary == MultipartBoundary(after))
      << part_calls[0].boundary;
  EXPECT_EQ(part_calls[0].work_mode, 0600u);
  EXPECT_EQ(ParsedParts("2.txt"),
            "To: a@b\n"
            "Subject: 写真\n"
            "From: taro@mypc.mydom\n"
            "Date: (date)\n"
            "Return-Path: <taro@mypc.mydom>\n"
            "Message-Id: <TARO.(stamp)NN.2@mypc.mydom>\n"
            "MIME-Version: 1.0\n"
            "Content-Type: multipart/mixed; boundary=\"(boundary)\"\n"
            "Content-Transfer-Encoding: 7bit\n"
            "\n"
            "[part text/plain]\n"
            "Content-Type: text/plain; charset=ISO-2022-JP\n"
            "\n"
            "\n"
            "見て下さい\n"
            "[part application/octet-stream]\n"
            "Content-Type: application/octet-stream\n"
            "Content-Transfer-Encoding: base64\n"
            "\n"
            "ABC\n"
            "[part text/plain]\n"
            "Content-Type: text/plain; charset=ISO-2022-JP\n"
            "\n"
            "後の文\n"
            "[part application/octet-stream]\n"
            "Content-Type: application/octet-stream\n"
            "Content-Transfer-Encoding: base64\n"
            "\n"
            "ABC\n"
            "[end]\n");
  // The message ends with the closing delimiter, after the last part's data.
  const std::string txt = ReadFile(Queue("2.txt"));
  const std::string end = "QUJD\r\n--" + part_calls[0].boundary + "--\r\n";
  ASSERT_GE(txt.size(), end.size());
  EXPECT_EQ(txt.substr(txt.size() - end.size()), end);
}

TEST_F(Attach, QueueIsNotLockedWhilePartsAreWritten) {
  SetSequence("6\r\n");
  SetMimePartWriter(PartNotingTheLock);
  lock_free_in_part.clear();
  SubmitMessage(Message("To: a@b, c@d\n\n{\\MIME}x\n"),
                AttachmentMarkers::kHonour);
  EXPECT_EQ(lock_free_in_part, std::vector<bool>{true});
  // The first pair keeps the number its Message-Id names.
  EXPECT_NE(ReadFile(Queue("7.txt")).find("Message-Id: <TARO."),
            std::string::npos);
  EXPECT_NE(ReadFile(Queue("7.txt")).find(".7@mypc.mydom>"), std::string::npos);
  EXPECT_EQ(QueueListing(), "7.txt 7.wrk 8.txt 8.wrk sequence.seq ");
  EXPECT_EQ(SequenceAtEnd(), "8\r\n");
}

TEST_F(Attach, WithoutComposerTheMarkerIsLeftOut) {
  SubmitMessage(Message(body), AttachmentMarkers::kHonour);
  const std::string txt = ReadFile(Queue("2.txt"));
  EXPECT_NE(txt.find("Content-Type: multipart/mixed; boundary=\"Multipart "),
            std::string::npos);
  EXPECT_EQ(txt.find("{\\"), std::string::npos);
  // After the left-out marker the next text opens a new text part.
  const size_t second = txt.find("\r\n\r\n\r\n--Multipart ");
  ASSERT_NE(second, std::string::npos) << txt;
  EXPECT_NE(
      txt.find("\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\n\r\n" +
                   SjisToJis(Utf8ToSjis("後の文")) + "\r\n",
               second),
      std::string::npos)
      << txt;
}

TEST_F(Attach, IgnoredMarkersAreBodyLines) {
  SetMimePartWriter(FakePart);
  SubmitMessage(Message(body), AttachmentMarkers::kIgnore);
  EXPECT_TRUE(part_calls.empty());
  EXPECT_EQ(Parsed("2.txt"),
            "To: a@b\n"
            "Subject: 写真\n"
            "From: taro@mypc.mydom\n"
            "Date: (date)\n"
            "Return-Path: <taro@mypc.mydom>\n"
            "Message-Id: <TARO.(stamp)NN.2@mypc.mydom>\n"
            "MIME-Version: 1.0\n"
            "Content-Type: text/plain; charset=ISO-2022-JP\n"
            "\n"
            "見て下さい\n"
            "{\\mime}c:\\pic.gif\n"
            "\n"
            "後の文\n"
            "{\\MIME}\n");
}

}  // namespace
