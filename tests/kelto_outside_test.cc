// kelto on text from outside, with editors that are there or not, and on
// failures: what the user sees and what is left.

#include <gtest/gtest.h>

#include "tests/kelto_support.h"

namespace {

using namespace kelto_tests;

// ---- Text from outside
// -----------------------------------------------------------

// The lines that follow the first empty line.
Lines Body(const Lines& lines) {
  const auto empty = std::find(lines.begin(), lines.end(), "");
  return empty == lines.end() ? Lines{} : Lines(empty + 1, lines.end());
}

// An article's text never becomes a line of the user's: not through a JIS
// pair that the arithmetic would make CR and a letter of (0xB9 0x2E is CR
// "M"), nor through an LF inside a line, in the body or in the header
// fields that the reply repeats. brastin then finds one message to post,
// and no line opens the attachment dialog.
TEST_F(KeltoRun, ArticleTextNeverBecomesALineOfTheUsers) {
  Lines header = MessageArticle();
  header.resize(15);
  header[3] = "From: MXT05137\x07@niftyserve.or.jp";
  header[5] = "Mes-Message-id: 832/831\nMes: evilforum,9,re 1";
  std::string article = Dos(header);
  for (const std::string& line : {
           std::string("x\x1b$B\xb9\x2e\x1b(Bes: evilforum,9,re 1"),
           std::string("y\x1b$B\xb9\x34\x1b(Bubject: forged"),
           std::string("z\x1b$B\xb9\x5c\x1b(B\\MIME}Which file?"),
           Utf8ToSjis("残雪\nMes: evilforum,9,re 2\rSubject: forged\x1a"),
       })
    article += line + "\r\n";
  WriteFile(root / "art.txt", article);

  CommandResult run = Run("-f art.txt", "\ns\n");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output,
            "kelto: start\n"
            "引用符は, 北岳ほたる> です. 変更したい場合は入力して下さい.\n"
            ">kelto: s:送信 q:中止  e:編集 > kelto: end\n");
  ASSERT_EQ(QueueListing(), "1.txt 1.wrk sequence.seq ");
  const Lines seen = Seen(1);
  const Lines mail = SplitLines(Parsed("1.txt"));
  for (const Lines* lines : {&seen, &mail}) {
    for (const std::string& line : *lines)
      EXPECT_FALSE(HasControlByte(line)) << line;
    for (const std::string& line : Body(*lines)) {
      for (const char* start : {"Mes:", "Subject:", "{\\"})
        EXPECT_NE(line.rfind(start, 0), 0u) << line;
    }
  }
  const Lines body = Body(seen);
  ASSERT_GE(body.size(), 6u);
  EXPECT_EQ(body[0],
            "In article <fyamap.mes2.832.831?Mes: evilforum,9,re "
            "1.MXT05137?@niftyserve.or.jp>,");
  EXPECT_EQ(Lines(body.begin() + 3, body.begin() + 6),
            (Lines{"北岳ほたる| x〓es: evilforum,9,re 1",
                   "北岳ほたる| y〓ubject: forged",
                   "北岳ほたる| z〓\\MIME}Which file?"}));

  const CommandResult brastin = DeliverAndRunBrastin();
  ASSERT_EQ(brastin.exit_code, 0) << brastin.output;
  int posts = 0, subjects = 0;
  for (const std::string& line :
       SplitLines(SjisToUtf8(ReadFile(root / "post/morvane.mes")))) {
    EXPECT_FALSE(HasControlByte(line)) << line;
    posts += line.rfind("Mes: ", 0) == 0;
    subjects += line.rfind("Subject: ", 0) == 0;
  }
  EXPECT_EQ(posts, 1);
  EXPECT_EQ(subjects, 1);
}

// A handle whose text is a terminal sequence (ESC "]2;X" BEL, the ESC made
// by the JIS pair 0xD5 0x3E) is shown at the quote prompt, written into the
// compose file and sent without its control bytes.
TEST_F(KeltoRun, HandleNeverReachesTheTerminalRaw) {
  Lines article = MessageArticle();
  article[4] = "Handle-Name: =?ISO-2022-JP?B?GyRC1T4bKEIyO1gH?=";
  Article(article);
  const std::string command =
      "cd " + ShellQuote(root.path) + " && python3 " + kTests +
      "kelto_pty.py --expect '変更したい場合は入力して下さい.' --send '' "
      "--expect 'e:編集 > ' --send s -- " +
      kKelto + " -f art.txt";
  CommandResult run = RunCommand(command);
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output.find_first_of("\x1b\x07"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("引用符は, 〓2;X?> です."), std::string::npos)
      << run.output;
  const Lines seen = Seen(1);
  ASSERT_GE(seen.size(), 11u);
  EXPECT_EQ(seen[8],
            "\t\"〓2;X?\" == MXT05137@niftyserve.or.jp(〓2;X?) writes:");
  EXPECT_EQ(seen[10], "〓2;X?| 残雪は例年より多めです。");
  ASSERT_EQ(QueueListing(), "1.txt 1.wrk sequence.seq ");
  for (const std::string& line : SplitLines(Parsed("1.txt")))
    EXPECT_FALSE(HasControlByte(line)) << line;
}

TEST_F(KeltoRun, NewMessageTemplate) {
  CommandResult run = Run("-a", "s\n");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output,
            "kelto: start\nkelto: s:送信 q:中止  e:編集 > kelto: end\n");
  EXPECT_EQ(Seen(1),
            Plus({"From: kelto@mypc.mydom", "Subject: kelto Up load Data",
                  "To: kelpa@mypc.mydom", "X-Subject: << ここにサブジェクトを",
                  "X-Newsgroups: << ここを修正 ex FGAL,14", ""},
                 kSignature));
  Lines mail = SplitLines(Parsed("1.txt"));
  ASSERT_GE(mail.size(), 5u);
  EXPECT_EQ(mail[3], "X-Subject: << ここにサブジェクトを");
  EXPECT_EQ(mail[4], "X-Newsgroups: << ここを修正 ex FGAL,14");

  // With -f as well, the article is composed from.
  Article(ListArticle());
  Run("-a -f art.txt", "q\n");
  EXPECT_EQ(Seen(2), Plus(ListCompose(), kSignature));
}

// ---- The editor
// ---------------------------------------------------------------------

TEST_F(KeltoRun, EditorFoundAlongPathAndWithArguments) {
  // A bare name, as EDITOR=vi.
  WriteFile(root / "bin/myedit",
            "#!/bin/sh\nexec " + kEditor + " --from-path \"$@\"\n");
  std::filesystem::permissions(root / "bin/myedit",
                               std::filesystem::perms::owner_all);
  Article(ListArticle());
  const std::string path = "PATH=" + ShellQuote(root / "bin") + ":\"$PATH\"";
  CommandResult run = Run("-f art.txt", "q\n", path + " EDITOR=myedit");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(ReadFile(root / "editor/args.1"),
            "--from-path\n" + root.path + "/tmp/kelto.000\n");
  // Words after the program go before the compose file's name.
  run = Run("-f art.txt", "q\n",
            "EDITOR=" + ShellQuote("  " + kEditor + "  -nw  -u NONE"));
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(ReadFile(root / "editor/args.2"),
            "-nw\n-u\nNONE\n" + root.path + "/tmp/kelto.000\n");
}

// Without EDITOR the editor is VISUAL, then the system's editor, then vi;
// a program that is named but missing, or no editor at all, ends the run
// with exit code 1 before anything is offered for sending.
TEST_F(KeltoRun, EditorChosenOrMissing) {
  // The interpreter itself (not a wrapper that needs a PATH).
  const std::string python = SplitLines(
      RunCommand("python3 -c 'import sys; print(sys.executable)'").output)[0];
  const std::string bin = root / "bin";
  const auto stub = [&](const std::string& name) {
    WriteFile(bin + "/" + name, "#!/bin/sh\nexec " + python + " " + kTests +
                                    "kelto_editor.py --" + name + " \"$@\"\n");
    chmod((bin + "/" + name).c_str(), 0755);
  };
  const std::string only_bin = "PATH=" + ShellQuote(bin);
  const std::string unset = "env -u EDITOR -u VISUAL ";
  const struct {
    std::string stubs, environment, output, first_argument;
  } cases[] = {
      {"", "env -u VISUAL EDITOR=" + ShellQuote(kEditor + " --editor-var"), "",
       "--editor-var"},
      {"", "env -u EDITOR VISUAL=" + ShellQuote(kEditor + " --visual"), "",
       "--visual"},
      {"", "env EDITOR=' ' VISUAL=" + ShellQuote(kEditor + " --visual"), "",
       "--visual"},
      {"editor vi", unset + only_bin, "", "--editor"},
      {"vi", unset + only_bin, "", "--vi"},
      {"", unset + only_bin,
       "kelto: no editor: set EDITOR to the editor's name\n", ""},
      {"", "env EDITOR=no-such-editor", "kelto: no-such-editor not found.\n",
       ""},
      {"", "env EDITOR=no.such", "kelto: no.such not found.\n", ""},
      {"", "env EDITOR=" + ShellQuote("./no.such -x"),
       "kelto: ./no.such not found.\n", ""},
      {"", "env -u EDITOR VISUAL=no-visual", "kelto: no-visual not found.\n",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.environment);
    std::filesystem::remove_all(root / "editor");
    std::filesystem::create_directories(root / "editor");
    std::filesystem::remove_all(bin);
    std::filesystem::create_directories(bin);
    for (const char* name : {"editor", "vi"})
      if (c.stubs.find(name) != std::string::npos) stub(name);
    const CommandResult run = Run("-a", "q\n", c.environment);
    if (c.output.empty()) {
      EXPECT_EQ(run.exit_code, 0) << run.output;
      EXPECT_EQ(EditorRuns(), 1);
      EXPECT_EQ(ReadFile(root / "editor/args.1"),
                c.first_argument + "\n" + root.path + "/tmp/kelto.000\n");
    } else {
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_EQ(run.output, "kelto: start\n" + c.output);
      EXPECT_EQ(EditorRuns(), 0);
      EXPECT_TRUE(ComposeKept());  // handed back to the user
    }
  }
  // An editor that is there but cannot be started: the DOS error text, and
  // the run goes on to the send prompt.
  WriteFile(root / "notes.txt", "not a program\n");
  const CommandResult denied = Run("-a", "q\n", "EDITOR=notes.txt");
  EXPECT_EQ(denied.exit_code, 0);
  EXPECT_EQ(denied.output,
            "kelto: start\nアクセスできない.\n"
            "kelto: s:送信 q:中止  e:編集 > kelto: end\n");
  // On "s" nothing is sent when the editor is missing.
  Article(ListArticle());
  const CommandResult run = Run("-f art.txt", "s\n", "EDITOR=no.such");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(ReadFile(root / "tmp/kelto.000"),
            Dos(Plus(ListCompose(), kSignature)));
  EXPECT_EQ(QueueListing(), "sequence.seq ");
}

// The editor gets the compose file as one argument, whatever blanks TMP
// holds, and what the user wrote there is what is sent.
TEST_F(KeltoRun, ComposeFileNameWithBlanksIsOneArgument) {
  std::filesystem::create_directories(root / "with space");
  WriteFile(root / "editor/append.1", Dos({"edited"}));
  const CommandResult run = Run("-a", "s\n", "TMP='\\with space'");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(ReadFile(root / "editor/args.1"),
            root.path + "/with space/kelto.000\n");
  ASSERT_EQ(QueueListing(), "1.txt 1.wrk sequence.seq ");
  const Lines mail = SplitLines(Parsed("1.txt"));
  ASSERT_FALSE(mail.empty());
  EXPECT_EQ(mail.back(), "edited");
  EXPECT_FALSE(PathExists(root / "with space/kelto.000"));
}

// Another user of a shared TMP swaps the compose file for a link to a
// message of his own while the editor runs: kelto refuses it.
TEST_F(KeltoRun, ComposeFileSwappedForALinkIsRefused) {
  Article(ListArticle());
  WriteFile(root / "planted", "To: evil@example.com\r\n\r\nsecret\r\n");
  WriteFile(root / "swap.sh", "#!/bin/sh\nrm -f \"$1\"; ln -s " +
                                  ShellQuote(root / "planted") + " \"$1\"\n");
  chmod((root / "swap.sh").c_str(), 0755);
  CommandResult run =
      Run("-f art.txt", "s\n", "EDITOR=" + ShellQuote(root / "swap.sh"));
  EXPECT_EQ(run.exit_code, 5);
  EXPECT_EQ(run.output,
            "kelto: start\nkelto: \\tmp\\kelto.000 の入力が出来ません.\n");
  EXPECT_EQ(QueueListing(), "sequence.seq ");
}

// ---- Failures
// -------------------------------------------------------------------------

TEST_F(KeltoRun, ListArticleThatIsNotAList) {
  Lines article = ListArticle();
  article[2] = "Subject: hello";
  Article(article);
  CommandResult run = Run("-f art.txt", "s\n");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(
      run.output,
      "kelto: start\nkelto: このデータはライブラリリストではありません\n");
  EXPECT_TRUE(ComposeKept());
  EXPECT_EQ(EditorRuns(), 0);
}

TEST_F(KeltoRun, FilesThatFail) {
  CommandResult run = Run("-f missing.txt", "s\n");
  EXPECT_EQ(run.exit_code, 5);
  EXPECT_EQ(run.output.substr(0, 27), "kelto: start\nkelto: missing")
      << run.output;
  EXPECT_FALSE(ComposeKept());

  // The compose file is never written through a symbolic link.
  Article(ListArticle());
  WriteFile(root / "victim", "mine\n");
  std::filesystem::create_symlink(root / "victim", root / "tmp/kelto.000");
  run = Run("-f art.txt", "s\n");
  EXPECT_EQ(run.exit_code, 5) << run.output;
  EXPECT_EQ(ReadFile(root / "victim"), "mine\n");
  EXPECT_EQ(EditorRuns(), 0);
  std::filesystem::remove(root / "tmp/kelto.000");

  std::filesystem::remove(root / "etc/NETWORK.DEF");
  run = Run("-a", "s\n");
  EXPECT_EQ(run.exit_code, 5) << run.output;
  EXPECT_EQ(QueueListing(), "sequence.seq ");
}

// A queue that cannot be written stops the run as the message is sent, and
// a compose file the user emptied is refused for want of "To: "; the
// draft stays with either stop and is named, in TMP or, with TMP unset, in
// the current directory.
TEST_F(KeltoRun, StopAtAnUnwritableQueueKeepsTheDraft) {
  std::filesystem::remove_all(root / "spool/mqueue");
  WriteFile(root / "spool/mqueue", "a file where the queue should be");
  const Lines mail = {"To: someone@mypc.mydom", "", "本文"};
  const struct {
    std::string environment, compose_file;
    Lines edit;
    int exit_code;
  } cases[] = {
      {"", "tmp/kelto.000", mail, 5},
      {"env -u TMP", "kelto.000", mail, 5},
      {"env -u TMP", "kelto.000", {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.environment + " " + ::testing::PrintToString(c.edit));
    std::filesystem::remove_all(root / "editor");
    std::filesystem::create_directories(root / "editor");
    Edit(1, c.edit);
    CommandResult run = Run("-a", "s\n", c.environment);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
    EXPECT_EQ(EditorRuns(), 1);
    EXPECT_EQ(ReadFile(root / c.compose_file), Dos(c.edit));
    // A stop at the queue names the host path it tried and the reason
    // first; the draft's line is the last.
    const std::string errors = Errors();
    const std::string kept = DraftKept(root / c.compose_file);
    EXPECT_TRUE(errors.ends_with(kept)) << errors;
    if (c.exit_code == 5) {
      EXPECT_TRUE(errors.starts_with("kelto: " + root / "spool/mqueue/"))
          << errors;
      EXPECT_NE(errors.find(": Not a directory\n"), std::string::npos)
          << errors;
    } else {
      EXPECT_EQ(errors, kept);
    }
    std::filesystem::remove(root / c.compose_file);
  }
}

// Articles of any bytes end with their result or message: never a crash or a
// hang.
TEST_F(KeltoRun, BadArticles) {
  const std::string long_line(5000, 'x');
  const struct {
    std::string name, bytes;
    int code;
  } cases[] = {
      {"no empty line", Dos({"Newsgroups: local.a.mes1", "Subject: x"}), 0},
      {"long lines",
       Dos({"Newsgroups: local.a.lib1", "Subject: Libraly list " + long_line,
            "", "  87  QJB02461 95/03/11  183204   12 B " + long_line}),
       0},
      {"malformed word",
       Dos({"Newsgroups: local.a.mes1",
            "Subject: =?ISO-2022-JP?B?GyRCS0w?=", ""}),
       1},
      {"handle cut in half",
       Dos({"Newsgroups: local.a.mes1", "Handle-Name: =?ISO-2022-JP?B?GyRC", "",
            "\x1b$B"}),
       0},
      {"empty", "", 0},
      {"nul and eof", std::string("Newsgroups: \0\x1a", 15), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(root / "art.txt", c.bytes);
    CommandResult run = Run("-f art.txt", "\nq\n");
    EXPECT_EQ(run.exit_code, c.code) << run.output;
    if (c.code == 1) {
      EXPECT_EQ(run.output, "kelto: start\nMIME Decode ERROR\n");
    }
  }
  std::mt19937 random(13);
  for (int i = 0; i < 30; ++i) {
    std::string bytes;
    const int size = static_cast<int>(random() % 3000);
    for (int j = 0; j < size; ++j) {
      const unsigned pick = random() % 8;
      bytes += pick == 0   ? '\r'
               : pick == 1 ? '\n'
                           : static_cast<char>(random() % 256);
    }
    if (i % 2) bytes = "Newsgroups: local.x.lib1\r\n" + bytes;
    WriteFile(root / "art.txt", bytes);
    CommandResult run = Run("-f art.txt", "\n\n\nq\n");
    EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 1)
        << i << ": " << run.exit_code << " " << run.output;
  }
}

}  // namespace
