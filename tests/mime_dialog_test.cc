// The MIME composer's dialog run as a person runs it: the test driver
// submits a message with a "{\MIME}" line under a pseudo-terminal that is
// its controlling terminal, the answers are typed there, and the screen and
// the queued message (judged by Python's email package) are read back.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/sjis.h"
#include "tests/queue_support.h"
#include "tests/support.h"

namespace {

const std::string kBin = MORVANE_BIN_DIR;
const std::string kSource = MORVANE_SOURCE_DIR;
const std::string kDriver =
    std::string(MORVANE_BIN_DIR) + "/../tests/mime_dialog_driver";

std::string AllBytes() {
  std::string bytes;
  for (int round = 0; round < 40; ++round)
    for (int i = 0; i < 256; ++i)
      bytes += static_cast<char>((i * 7 + round) & 0xFF);
  return bytes;
}

struct MimeDialogTest : QueueTree {
  std::string work;  // the user's directory, where the dialog starts
  std::string screen;
  int exit_code = -1;

  void SetUp() override {
    QueueTree::SetUp();
    work = root / "work";
    std::filesystem::create_directories(work);
    WriteFile(root / "etc/termcap",
              ReadFile(kSource + "/tests/termcap/ansi.termcap"));
    setenv("TERM", "ansi", 1);
    unsetenv("TERMCAP");
    unsetenv("COMSPEC");
  }
  void TearDown() override {
    unsetenv("TERM");
    QueueTree::TearDown();
  }

  // Submits a message whose body has the marker line, answering the
  // dialog's questions in turn.
  void Run(const std::vector<std::string>& answers,
           const std::string& marker = "{\\MIME}",
           const std::string& after = "bye\r\n") {
    WriteFile(work + "/message",
              "To: hanako@example.jp\r\nSubject: files\r\n\r\nhello\r\n" +
                  marker + "\r\n" + after);
    std::string command =
        "cd " + ShellQuote(work) +
        " && PATH=" + ShellQuote(kBin + ":/usr/bin:/bin") + " python3 " +
        ShellQuote(kSource + "/tests/mime_dialog_pty.py") + " " +
        ShellQuote(root / "screen") + " " + ShellQuote(kDriver) + " message --";
    for (const std::string& answer : answers)
      command += " " + ShellQuote(answer);
    const CommandResult result = RunCommand(command);
    exit_code = std::stoi(result.output.empty() ? "-1" : result.output);
    screen = ReadFile(root / "screen");
  }
  // The judge's lines for the queued message, the original file compared.
  std::string Judge(const std::string& original = "") {
    std::string queued;
    for (const auto& entry :
         std::filesystem::directory_iterator(root / "spool/mqueue"))
      if (entry.path().extension() == ".txt") queued = entry.path().string();
    std::string command = "python3 " +
                          ShellQuote(kSource + "/tests/mime_judge.py") + " " +
                          ShellQuote(queued);
    if (!original.empty()) command += " " + ShellQuote(original);
    return RunCommand(command).output;
  }
  void ClearQueue() {
    std::filesystem::remove_all(root / "spool/mqueue");
    std::filesystem::create_directories(root / "spool/mqueue");
  }
  bool Shows(std::string_view text) const {
    return screen.find(text) != std::string::npos;
  }
};

const char kTextPart[] = "text/plain; charset=ISO-2022-JP | -\n";

TEST_F(MimeDialogTest, EveryTransferEncodingAndContentType) {
  const std::string sjis = SjisLines(
      {"日本語のテキスト", "second line", std::string(300, 'x')}, "\n");
  const std::string jis = "\x1b$B$3$s$K$A$O\x1b(J abc\n";
  std::string quoted = "caf\xe9 = 1 \nend\t\n" + std::string(200, 'q') + "\n";
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> answers;
    std::string part;               // the judge's line of the attached part
    std::string after = "bye\r\n";  // the body after the marker line
  };
  const Case cases[] = {
      {"data.lzh",
       AllBytes(),
       {"data.lzh", "b", "bi", "ap", ""},
       "application/octet-stream; name=\"data.lzh\" | base64 | same"},
      {"PIC.GIF",
       AllBytes(),
       {"PIC.GIF", "ba", "i", "x-q0"},
       "image/x-q0 | base64 | same"},
      {"note.txt",
       quoted,
       {"note.txt", "q", "t", "r"},
       "text/richtext; charset=ISO-2022-JP | quoted-printable | same"},
      {"sjis.txt",
       sjis,
       {"sjis.txt", "8", "t", ""},
       "text/plain; charset=ISO-2022-JP | 7bit | same"},
      {"jis.txt", jis, {"jis.txt", "7", "au"}, "audio/basic | 7bit | same"},
      {"clip.mpg",
       AllBytes(),
       {"clip.mpg", "ba", "v"},
       "video/mpeg | base64 | same"},
      {"mail.txt",
       "Subject: x\n\nhi\n",
       {"mail.txt", "7", "m", "", "q", "r"},
       "message/rfc822 | 7bit"},
      // A DOS text: its line ends are line breaks of the code, so the
      // reader's text ends in no stray CR.
      {"dos.txt",
       "first line\r\nsecond \r\nlast\r\n",
       {"dos.txt", "q", "t", ""},
       "text/plain; charset=ISO-2022-JP | quoted-printable | same-text"},
      // The part last in the message, and blank lines after it.
      {"last.gif",
       AllBytes(),
       {"last.gif", "ba", "i", "j"},
       "image/jpeg | base64 | same",
       ""},
      {"blank.gif",
       AllBytes(),
       {"blank.gif", "ba", "i", ""},
       "image/gif | base64 | same",
       "\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearQueue();
    WriteFile(work + "/" + c.name, c.file);
    Run(c.answers, "{\\MIME}", c.after);
    EXPECT_EQ(exit_code, 0);
    // The text, the attached part, the text after it: no empty part, no
    // defect.
    EXPECT_EQ(Judge(work + "/" + c.name),
              kTextPart + c.part + "\n" +
                  (c.after.find_first_not_of("\r\n") == std::string::npos
                       ? ""
                       : kTextPart));
    EXPECT_TRUE(Shows("Wait a moment."));
    EXPECT_FALSE(PathExists(root / "tmp/dovazu.$B$"));
  }
}

TEST_F(MimeDialogTest, ScreenShowsTheQuestionsAndMenus) {
  WriteFile(work + "/a.gif", "GIF89a");
  Run({"a.gif", "?", "?", "ba", "?", "i", "?", "xyz", "g"}, "{\\MIME}picture");
  EXPECT_EQ(exit_code, 0);
  const std::string esc = "\x1b";
  // The rule on row li - 5 and the question on row li - 3 (ansi: 24 lines).
  EXPECT_TRUE(Shows(esc + "[20;1H" + esc + "[K" + std::string(80, '-')));
  EXPECT_TRUE(Shows(esc + "[22;1H" + esc + "[Kpicture: "));
  EXPECT_TRUE(Shows("What transfer encoding: "));
  EXPECT_TRUE(Shows("binary            - base64 と同じ動作"_sj));
  EXPECT_TRUE(Shows("audio             - 音声データ  (/dev/audio)"_sj));
  EXPECT_TRUE(Shows("What subtype type: (default gif) "));
  EXPECT_TRUE(Shows("以下は拡張分です. x-? で指定下さい(例 x-q4)."_sj));
  EXPECT_NE(Judge().find("image/gif | base64"), std::string::npos);
}

TEST_F(MimeDialogTest, ListsDirectoriesAndPatterns) {
  for (const char* name : {"one.gif", "TWO.GIF", "three.txt", "sub/inner.gif"})
    WriteFile(work + "/" + name, "x");
  std::filesystem::create_directories(work + "/album.gif");
  for (int i = 0; i < 200; ++i)
    WriteFile(work + "/many/f" + std::to_string(1000 + i), "x");
  Run({"*.gif", "nothere.gif", "", "sub/", "..", "many\\*", "..", "one.gif",
       "x"});
  EXPECT_EQ(exit_code, 0);
  const std::string head("選択可能なものは以下のものです: ["_sj);
  EXPECT_TRUE(Shows(head + ".\\]"));
  EXPECT_TRUE(Shows("[album.gif]     one.gif         TWO.GIF         "));
  EXPECT_TRUE(Shows("file not found"));
  EXPECT_TRUE(Shows(head + ".\\sub\\]"));
  EXPECT_TRUE(Shows("inner.gif"));
  EXPECT_TRUE(Shows(head + ".\\many\\]"));
  EXPECT_TRUE(Shows("Too many files"));
  EXPECT_TRUE(Shows("f1079"));  // 16 rows of 5 under the heading, then the end
  EXPECT_FALSE(Shows("f1080"));
  // "x" leaves the part out; the message goes on.
  EXPECT_EQ(Judge(), kTextPart + std::string(kTextPart));
}

TEST_F(MimeDialogTest, EndOfInputAbandonsThePartAtAnyQuestion) {
  WriteFile(work + "/a.gif", "GIF89a");
  const std::vector<std::string> runs[] = {{"EOF"},
                                           {"a.gif", "EOF"},
                                           {"a.gif", "ba", "EOF"},
                                           {"a.gif", "ba", "i", "EOF"}};
  for (const auto& answers : runs) {
    SCOPED_TRACE(answers.size());
    ClearQueue();
    Run(answers);
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(Judge(), kTextPart + std::string(kTextPart));
  }
}

TEST_F(MimeDialogTest, FileNamesCannotChangeTheCommand) {
  const std::string name = "it's $(touch pwned) & x.bin";
  WriteFile(work + "/" + name, AllBytes());
  setenv("TMP", "\\tmp dir;x", 1);
  std::filesystem::create_directories(root / "tmp dir;x");
  Run({name, "ba", "ap", "p"});
  EXPECT_EQ(exit_code, 0);
  EXPECT_FALSE(PathExists(work + "/pwned"));
  const std::string judged = Judge(work + "/" + name);
  EXPECT_NE(judged.find("application/postscript; name=\"it's $(touch pwned) & "
                        "x.bin\" | base64 | same"),
            std::string::npos)
      << judged;
  EXPECT_FALSE(PathExists(root / "tmp dir;x/dovazu.$B$"));
}

TEST_F(MimeDialogTest, UnusableTerminalEntryStops) {
  WriteFile(root / "etc/termcap", "ansi|no cursor:\\\n\t:cl=\\E[2J:\n");
  Run({});
  EXPECT_EQ(exit_code, 1);
  EXPECT_TRUE(Shows("oops"));
  unsetenv("TERM");
  Run({});
  EXPECT_EQ(exit_code, 1);
  EXPECT_TRUE(Shows("\"TERM\" is not set."));
}

}  // namespace
