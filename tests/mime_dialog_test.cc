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
#include "host/cp932.h"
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
  std::string cwd;   // where it runs: work unless a test says otherwise
  std::string env;   // variables set for the run ("NAME=value ...")
  std::string path = kBin + ":/usr/bin:/bin";
  std::string screen;
  int exit_code = -1;

  void SetUp() override {
    QueueTree::SetUp();
    work = root / "work";
    cwd = work;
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
    WriteFile(cwd + "/message",
              "To: hanako@example.jp\r\nSubject: files\r\n\r\nhello\r\n" +
                  marker + "\r\n" + after);
    std::string command =
        "cd " + ShellQuote(cwd) + " && " + env + " PATH=" + ShellQuote(path) +
        " python3 " + ShellQuote(kSource + "/tests/mime_dialog_pty.py") + " " +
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
  EXPECT_TRUE(Shows(head + "\\work\\]"));
  EXPECT_TRUE(Shows("[album.gif]     one.gif         TWO.GIF         "));
  EXPECT_TRUE(Shows("file not found"));
  EXPECT_TRUE(Shows(head + "\\work\\sub\\]"));
  EXPECT_TRUE(Shows("inner.gif"));
  EXPECT_TRUE(Shows(head + "\\work\\many\\]"));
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

// Through the POSIX shell, or through COMSPEC (here an interpreter that
// hands its "/C" line to that shell).
TEST_F(MimeDialogTest, FileNamesCannotChangeTheCommand) {
  const std::string name = "it's $(touch pwned) & x.bin";
  WriteFile(work + "/" + name, AllBytes());
  setenv("TMP", "\\tmp dir;x", 1);
  std::filesystem::create_directories(root / "tmp dir;x");
  const std::string interpreter = root / "bin/interp";
  WriteFile(interpreter,
            "#!/bin/sh\n[ \"$1\" = /C ] || exit 99\nexec /bin/sh -c \"$2\"\n");
  std::filesystem::permissions(interpreter, std::filesystem::perms::owner_all);
  for (const std::string comspec : {"", interpreter.c_str()}) {
    SCOPED_TRACE(comspec);
    env = comspec.empty() ? "" : "COMSPEC=" + ShellQuote(comspec);
    ClearQueue();
    Run({name, "ba", "ap", "p"});
    EXPECT_EQ(exit_code, 0);
    EXPECT_FALSE(PathExists(work + "/pwned"));
    const std::string judged = Judge(work + "/" + name);
    EXPECT_NE(judged.find("application/postscript; name=\"it's $(touch pwned) "
                          "& x.bin\" | base64 | same"),
              std::string::npos)
        << judged;
    EXPECT_FALSE(PathExists(root / "tmp dir;x/dovazu.$B$"));
  }
}

// The listing names the browsing directory in full: its path under
// MORVANE_ROOT, ".." climbing from there and no further than the root; a
// directory outside the root by its host path.
TEST_F(MimeDialogTest, ListingHeadIsTheFullDirectory) {
  const std::string head("選択可能なものは以下のものです: ["_sj);
  WriteFile(work + "/a.gif", AllBytes());
  Run({"*", "..", "..", "work/a.gif", "ba", "i", ""});
  EXPECT_EQ(exit_code, 0);
  EXPECT_TRUE(Shows(head + "\\work\\]"));
  EXPECT_TRUE(Shows(head + "\\]"));
  EXPECT_TRUE(Shows("[work]"));
  EXPECT_FALSE(Shows(".\\"));
  EXPECT_EQ(Judge(work + "/a.gif"),
            kTextPart + std::string("image/gif | base64 | same\n") + kTextPart);

  ClearQueue();
  ScratchDir outside;
  const std::string away = std::filesystem::canonical(outside.path).string();
  cwd = outside / "mine";
  std::filesystem::create_directories(cwd);
  WriteFile(outside / "up.gif", AllBytes());
  Run({"*", "..", "up.gif", "ba", "i", ""});
  EXPECT_EQ(exit_code, 0);
  EXPECT_TRUE(Shows(head + away + "/mine/]"));
  EXPECT_TRUE(Shows(head + away + "/]"));
  EXPECT_TRUE(Shows("[mine]"));
  EXPECT_EQ(Judge(outside / "up.gif"),
            kTextPart + std::string("image/gif | base64 | same\n") + kTextPart);
}

// Names are written by others: the listing, its head and the part's name
// parameter never carry a control byte to the terminal or the mail.
TEST_F(MimeDialogTest, ListingMasksControlBytesOfNames) {
  const std::string evil = "e\x1b[31mvil.bin";
  WriteFile(work + "/" + evil, AllBytes());
  std::filesystem::create_directories(work + "/d\x07ir");
  cwd = work + "/esc\x1b]0;owned\x07here";
  std::filesystem::create_directories(cwd);
  Run({"..", "*", evil, "ba", "ap", ""});
  EXPECT_EQ(exit_code, 0);
  EXPECT_FALSE(Shows("\x1b[31m"));
  EXPECT_FALSE(Shows("\x1b]0;"));
  EXPECT_FALSE(Shows("\x07"));
  EXPECT_TRUE(Shows("e?[31mvil.bin"));
  EXPECT_TRUE(Shows("[d?ir]"));
  EXPECT_TRUE(Shows("[esc?]0;owned?here]"));
  EXPECT_EQ(Judge(work + "/" + evil),
            kTextPart +
                std::string("application/octet-stream; name=\"e?[31mvil.bin\" "
                            "| base64 | same\n") +
                kTextPart);
}

// On a UTF-8 terminal whose file names are UTF-8, names are listed as the
// user reads them and found from what the user types; a name that is not
// UTF-8 on the disk (Shift-JIS bytes) is listed and found as well, and so is
// a name with a double-byte character whose second byte is "\".
TEST_F(MimeDialogTest, Utf8FileNamesAreListedAndFound) {
  env = "LC_ALL=C.UTF-8 MORVANE_CONSOLE=utf8";
  std::filesystem::create_directories(work + "/画像");
  const struct {
    std::string host;  // under work
    std::string typed;
  } cases[] = {
      {"写真.gif", "写真.gif"},
      {"ソフト表.gif", "ソフト表.gif"},
      {Utf8ToSjis("古い.gif"), "古い.gif"},
      {"画像/中.gif", "画像/中.gif"},
  };
  for (const auto& c : cases) WriteFile(work + "/" + c.host, AllBytes());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    ClearQueue();
    Run({"*.gif", "画像/", "..", c.typed, "ba", "i", ""});
    EXPECT_EQ(exit_code, 0);
    EXPECT_FALSE(Shows("file not found"));
    EXPECT_EQ(
        Judge(work + "/" + c.host),
        kTextPart + std::string("image/gif | base64 | same\n") + kTextPart);
  }
  for (const char* shown :
       {"写真.gif        ", "ソフト表.gif    ", "古い.gif        ", "[画像]",
        "選択可能なものは以下のものです: [\\work\\画像\\]", "中.gif"})
    EXPECT_TRUE(Shows(shown)) << shown;
}

// An encoder that is not on PATH, an interpreter that cannot run the
// command, or an encoder that gives nothing for the file: no part goes out
// without its data. The dialog says why and asks for the transfer encoding
// again; another choice attaches the file, "x" leaves the part out.
TEST_F(MimeDialogTest, FailedEncodingIsNeverQueuedSilently) {
  const std::string fake = root / "fake";
  WriteFile(fake + "/empty/mmencode", "#!/bin/sh\nexit 0\n");
  WriteFile(fake + "/broken/mmencode", "#!/bin/sh\necho QUJD\nexit 3\n");
  for (const char* kind : {"empty", "broken"})
    std::filesystem::permissions(fake + "/" + kind + "/mmencode",
                                 std::filesystem::perms::owner_all);
  const std::string text = "first line\r\nsecond line\r\n";
  WriteFile(work + "/note.txt", text);
  const struct {
    const char* name;
    std::string path, env, said;
  } errors[] = {
      {"no encoder on PATH", "/usr/bin:/bin", "",
       "mmencode ended with exit code 127"},
      {"COMSPEC is a POSIX shell", kBin + ":/usr/bin:/bin", "COMSPEC=/bin/sh",
       "mmencode ended with exit code 2"},
      {"nothing from the encoder", fake + "/empty:/usr/bin:/bin", "",
       "mmencode gave nothing for a file of 25 bytes"},
      {"the encoder fails", fake + "/broken:/usr/bin:/bin", "",
       "mmencode ended with exit code 3"},
  };
  for (const auto& e : errors) {
    SCOPED_TRACE(e.name);
    path = e.path;
    env = e.env;
    ClearQueue();
    Run({"note.txt", "ba", "t", "", "7"});
    EXPECT_EQ(exit_code, 0);
    EXPECT_TRUE(Shows("Encoding failed: " + e.said + ".")) << screen;
    EXPECT_TRUE(
        Shows("Choose another transfer encoding, or x to leave the "
              "part out."));
    EXPECT_EQ(Judge(work + "/note.txt"),
              kTextPart +
                  std::string(
                      "text/plain; charset=ISO-2022-JP | 7bit | same-text\n") +
                  kTextPart);
    ClearQueue();
    Run({"note.txt", "q", "t", "", "x"});
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(Judge(), kTextPart + std::string(kTextPart));
    EXPECT_FALSE(PathExists(root / "tmp/dovazu.$B$"));
  }
}

// TERMCAP that begins with "/" is a path on this host, not under
// MORVANE_ROOT: the entry made as doc/mime-dialog.md shows it, from the
// terminal database into ~/.termcap.
TEST_F(MimeDialogTest, TermcapIsAHostPath) {
  ScratchDir home;
  std::filesystem::remove(root / "etc/termcap");
  WriteFile(work + "/a.gif", AllBytes());
  env = "export HOME=" + ShellQuote(home.path) +
        " && infocmp -C ansi > ~/.termcap && export TERMCAP=~/.termcap &&";
  Run({"a.gif", "ba", "i", ""});
  EXPECT_EQ(exit_code, 0);
  EXPECT_TRUE(Shows("What subtype type: (default gif) "));
  EXPECT_EQ(Judge(work + "/a.gif"),
            kTextPart + std::string("image/gif | base64 | same\n") + kTextPart);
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

// A typed name that begins with "/" is a host path, whatever MORVANE_ROOT
// says, listed and attached from there; a name with "\" lies under the
// root, as the settings' names do.
TEST_F(MimeDialogTest, TypedNamesAreHostPaths) {
  ScratchDir outside;
  const std::string away = std::filesystem::canonical(outside.path).string();
  WriteFile(away + "/far.gif", AllBytes());
  WriteFile(root / "pics/near.gif", AllBytes());
  Run({away + "/*.gif", away + "/far.gif", "ba", "i", ""});
  EXPECT_EQ(exit_code, 0);
  EXPECT_FALSE(Shows("file not found"));
  EXPECT_TRUE(Shows("far.gif"));
  EXPECT_EQ(Judge(away + "/far.gif"),
            kTextPart + std::string("image/gif | base64 | same\n") + kTextPart);
  ClearQueue();
  Run({"\\pics\\near.gif", "ba", "i", ""});
  EXPECT_EQ(exit_code, 0);
  EXPECT_FALSE(Shows("file not found"));
  EXPECT_EQ(Judge(root / "pics/near.gif"),
            kTextPart + std::string("image/gif | base64 | same\n") + kTextPart);
}
