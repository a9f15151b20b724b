// morvane run as a process: its command line, messages and exit codes.

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "common/sjis.h"
#include "common/text.h"
#include "tests/support.h"

namespace {

const std::string kUsage =
    "usage: morvane [-v] | [-f FileName] [-d] [-r] | [-p Prifix] [-s Suffix] "
    "[-d] [-r]\n";

// A scratch tree with NETWORK.DEF under $MORVANE_ROOT/ETC and a spool.
struct MorvaneTest : ::testing::Test {
  ScratchDir root;
  void SetUp() override {
    MakeScratchTree(root, "ETC", ScratchNetworkDef("\\spool"));
  }
  // Runs morvane in the tree's root; tmp is how TMP is set ("-u TMP" leaves
  // it unset, so that the work file lies in the current directory).
  CommandResult Run(const std::string& args,
                    const std::string& tmp = "TMP=/tmp") {
    return RunCommand("cd " + ShellQuote(root.path) + " && env -u ETC " + tmp +
                      " MORVANE_ROOT=" + ShellQuote(root.path) +
                      " USER=taro " MORVANE_BIN_DIR "/morvane " + args);
  }
};

TEST_F(MorvaneTest, OptionLines) {
  struct {
    std::string args, output;
  } cases[] = {
      {"", kUsage},
      {"log.txt other", kUsage},  // no option at all
      {"-F log.txt", kUsage},     // upper case is no option letter
      {"-?", kUsage},
      {"/x", kUsage},
      {"-", kUsage},
      {"-s LOG", kUsage},  // -s without -p or -f
      {"-v", "morvane Ver:0.4.0 Copyright (C) 2026 the morvane developers\n"},
      {"-f x -v",
       "morvane Ver:0.4.0 Copyright (C) 2026 the morvane developers\n"},
      {"/v", "morvane Ver:0.4.0 Copyright (C) 2026 the morvane developers\n"},
      {"-f", std::string("morvane: -f parameterを指定して下さい."_sj) + "\n"},
      {"-p", std::string("morvane: -p parameterを指定して下さい."_sj) + "\n"},
      {"-f x -s",
       std::string("morvane: -s parameterを指定して下さい."_sj) + "\n"},
      {"-p NF -s LONG",
       std::string("morvane: -s parameterは、3文字以下にして下さい."_sj) +
           "\n"},
  };
  for (const auto& c : cases) {
    CommandResult result = Run(c.args);
    EXPECT_EQ(result.output, c.output) << c.args;
    EXPECT_EQ(result.exit_code, 0) << c.args;
  }
}

TEST_F(MorvaneTest, LogNames) {
  DosDateTime today = DosClock();
  std::string mmdd = ZeroPad(today.month, 2) + ZeroPad(today.day, 2);
  std::string suffix(" の入力が出来ません."_sj);
  struct {
    std::string args, log;
  } cases[] = {
      {"-fname x", "x"},  // the value is the next argument
      {"-f -d", "-d"},    // a value may itself be an option
      {"-p NF -s LOG", "NF" + mmdd + ".LOG"},
      {"-p NF", "NF" + mmdd},
      {"-s LOG -f given.log -p NF", "NF" + mmdd + ".LOG"},  // -p wins
      {"-p NF -s LOG -p AB", "AB" + mmdd + ".LOG"},  // a later value wins
  };
  for (const auto& c : cases) {
    CommandResult result = Run(c.args);
    EXPECT_EQ(result.output,
              "morvane: start\nmorvane: " + c.log + suffix + "\n")
        << c.args;
    EXPECT_EQ(result.exit_code, 5) << c.args;
  }
}

TEST_F(MorvaneTest, MissingNetworkDefAfterTheStartLine) {
  std::filesystem::remove(root / "ETC/NETWORK.DEF");
  WriteFile(root / "call.log", "");
  CommandResult result = Run("-f call.log");
  EXPECT_EQ(result.exit_code, 5);
  std::string expected = "morvane: start\n";
  for (
      std::string_view line : {
          ": NETWORK.DEF の所在が確認出来ません."_sj,
          ": 以下に示すディレクトリに作成して下さい."_sj,
          std::string_view(":"),
          ": 環境変数 ETC の定義がされていない場合は,カレントドライヴを参照します."_sj,
          std::string_view(":"),
          ":  ex. 環境変数 ETC が以下の場合"_sj,
          ":      ETC=C:\\TEST\\ または ETC=C:\\TEST"_sj,
          std::string_view(":      1: C:\\TEST\\NETWORK.DEF"),
          std::string_view(":"),
          ":  ex. カレントドライヴ : B"_sj,
          ":      環境変数 ETC の定義なし"_sj,
          std::string_view(":      1: B:\\ETC\\NETWORK.DEF"),
          std::string_view(":      2: B:\\NETWORK.DEF"),
      })
    expected += "morvane" + std::string(line) + "\n";
  EXPECT_EQ(result.output, expected);
}

TEST_F(MorvaneTest, AnyLogIsReadToItsEnd) {
  std::string odd;
  for (int i = 0; i < 256; ++i) odd += static_cast<char>(255 - i);
  struct {
    std::string name, bytes;
  } cases[] = {
      {"empty.log", ""},
      {"nul.log", std::string(1000, '\0')},
      {"bytes.log", odd + odd + "\r\n" + odd},
      {"long.log", std::string(100000, 'x') + "\r\n" + std::string(5000, 'y')},
      {"eof.log", "a\r\n\x1a" + std::string(1000, 'z')},
      {"noend.log", "no line end at all"},
  };
  for (const auto& c : cases) {
    WriteFile(root / c.name, c.bytes);
    CommandResult result = Run("-f " + c.name);
    EXPECT_EQ(result.output, "morvane: start\nmorvane: end\n") << c.name;
    EXPECT_EQ(result.exit_code, 0) << c.name;
  }
  // A name with "\\" lies under MORVANE_ROOT.
  EXPECT_EQ(Run("-f '\\empty.log'").output, "morvane: start\nmorvane: end\n");
}

TEST_F(MorvaneTest, LeftoverWorkFileIsDeleted) {
  WriteFile(root / "call.log", "");
  WriteFile(root / "tmp/morvane.000", "left from an earlier run");
  CommandResult shown = Run("-f call.log -d");  // display mode keeps it
  EXPECT_EQ(shown.output, "morvane: start\nmorvane: end\n");
  EXPECT_TRUE(PathExists(root / "tmp/morvane.000"));
  CommandResult result = Run("-f call.log");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_FALSE(PathExists(root / "tmp/morvane.000"));
}

}  // namespace

namespace {

// A capture log holding one received mail with a body of 200-byte lines;
// 400 of them (about 80 KB) are more than a message held in memory.
std::string LogWithMail(int body_lines = 400) {
  std::string log = std::string("電子メール（1:受信　2:送信"_sj) + "\r\n";
  log += "    " + std::string("送り主のハンドル"_sj) + "  ABC01234          " +
         "26/12/20 09:30 \r\n";
  log += "    " + std::string("題名：大きな手紙"_sj) + " \r\n";
  for (int i = 0; i < body_lines; ++i) log += std::string(200, 'x') + "\r\n";
  return log;
}

TEST_F(MorvaneTest, FailedWriteIsReportedInJapanese) {
  WriteFile(root / "big.log", LogWithMail());
  CommandResult result = RunCommand(
      "cd " + ShellQuote(root.path) + " && trap '' XFSZ && ulimit -f 16 && " +
      "env -u ETC MORVANE_ROOT=" + ShellQuote(root.path) +
      " TMP=/tmp USER=taro " MORVANE_BIN_DIR "/morvane -f big.log");
  EXPECT_EQ(result.output, "morvane: start\n" +
                               std::string("ディスク書き込みエラ－"_sj) + "\n");
  EXPECT_EQ(result.exit_code, 101);
  EXPECT_FALSE(PathExists(root / "tmp/morvane.000"));
}

// A queue that cannot be written stops the run at the first item it hands
// over: through the stop routine for a mail held in memory, as a run-time
// error for one too long for that. The work file goes with it, in TMP or,
// with TMP unset, in the current directory.
TEST_F(MorvaneTest, StopAtAnUnwritableQueueLeavesNoWorkFile) {
  std::filesystem::remove_all(root / "spool/mqueue");
  WriteFile(root / "spool/mqueue", "a file where the queue should be");
  const std::string received =
      "morvane: start\nmorvane: Mail Recevie: ABC01234@niftyserve.or.jp\n";
  const std::string stopped = received + "morvane: \\spool\\mqueue\\2.txt" +
                              std::string(" が書けません."_sj) + "\n";
  const std::string failed =
      received + std::string("ディスク書き込みエラ－"_sj) + "\n";
  const struct {
    int body_lines;
    std::string tmp, work_file, output;
    int exit_code;
  } cases[] = {
      {3, "TMP=/tmp", "tmp/morvane.000", stopped, 5},
      {3, "-u TMP", "morvane.000", stopped, 5},
      {400, "TMP=/tmp", "tmp/morvane.000", failed, 101},
      {400, "-u TMP", "morvane.000", failed, 101},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tmp + " " + std::to_string(c.body_lines));
    WriteFile(root / "call.log", LogWithMail(c.body_lines) +
                                     std::string("受信後 (1:削除"_sj) + "\r\n");
    CommandResult result = Run("-f call.log", c.tmp);
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_FALSE(PathExists(root / c.work_file));
  }
}

TEST_F(MorvaneTest, NothingIsReadAfterTheEndOfFileByte) {
  // The mail's end prompt stands after 0x1A: the mail is never ended, so
  // nothing is queued; without the 0x1A it is.
  std::string log = LogWithMail() + std::string("受信後 (1:削除"_sj) + "\r\n";
  std::string cut = log;
  cut.insert(log.size() - 20, "\x1a");
  WriteFile(root / "cut.log", cut);
  EXPECT_EQ(Run("-f cut.log").output, "morvane: start\nmorvane: end\n");
  EXPECT_FALSE(PathExists(root / "spool/mqueue/2.txt"));
  WriteFile(root / "whole.log", log);
  CommandResult whole = Run("-f whole.log");
  EXPECT_EQ(whole.output,
            "morvane: start\nmorvane: Mail Recevie: ABC01234@niftyserve.or.jp\n"
            "morvane: end\n");
  EXPECT_TRUE(PathExists(root / "spool/mqueue/2.txt"));
}

}  // namespace

namespace {

// A log with one mail, then one conference message, in Shift-JIS.
std::string LogWithMailAndMessage() {
  return LogWithMail(1) + std::string("受信後 (1:削除"_sj) + "\r\n" +
         SjisLines({"＜写真フォーラム＞　　FGAL", "1:フォーラム概要", "＞mes 2",
                    "001/123   XYZ00001  花子              テスト",
                    "発言の本文", "＞bye"},
                   "\r\n");
}

std::string LoginName() {
  const passwd* entry = getpwuid(geteuid());
  return entry == nullptr ? "" : entry->pw_name;
}

// With no USER (cron, a service unit, env -i) or an empty one, the article's
// Path names the login name of the user the run is.
TEST_F(MorvaneTest, WithoutUserThePathIsTheLoginName) {
  ASSERT_FALSE(LoginName().empty());
  WriteFile(root / "call.log", LogWithMailAndMessage());
  for (const char* user : {"", " USER="}) {
    SCOPED_TRACE(user);
    std::filesystem::remove_all(root / "spool");
    std::filesystem::create_directories(root / "spool/mqueue");
    CommandResult result =
        RunCommand("cd " + ShellQuote(root.path) + " && env -i MORVANE_ROOT=" +
                   ShellQuote(root.path) + " ETC='\\ETC' TMP=/tmp" + user +
                   " " MORVANE_BIN_DIR "/morvane -f call.log");
    EXPECT_EQ(result.exit_code, 0) << result.output;
    const std::vector<std::string> queued = QueuedTxtFiles(root);
    ASSERT_EQ(queued.size(), 2u) << result.output;
    EXPECT_NE(ReadFile(queued[1]).find("\r\nNPath: " + LoginName() + "\r\n"),
              std::string::npos)
        << ReadFile(queued[1]);
  }
}

// A user the password database does not know, without USER: no article may
// go out without a Path, so the run stops before anything is queued.
TEST_F(MorvaneTest, UnknownUserStopsBeforeAnythingIsQueued) {
  constexpr int kStranger = 54321;
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  if (getpwuid(kStranger) != nullptr) GTEST_SKIP() << "uid 54321 is known";
  WriteFile(root / "call.log", LogWithMailAndMessage());
  std::filesystem::permissions(root.path, std::filesystem::perms::all);
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(root.path))
    std::filesystem::permissions(entry.path(), std::filesystem::perms::all);
  CommandResult result = RunCommand(
      "cd " + ShellQuote(root.path) + " && setpriv --reuid=54321 " +
      "--regid=54321 --clear-groups env -i MORVANE_ROOT=" +
      ShellQuote(root.path) +
      " ETC='\\ETC' TMP=/tmp " MORVANE_BIN_DIR "/morvane -f call.log");
  EXPECT_EQ(result.output,
            "morvane: start\nmorvane: " +
                std::string("USER が空で, このプロセスのユーザーのログイン名も"
                            "ありません: 記事の Path が作れません."_sj) +
                "\n");
  EXPECT_EQ(result.exit_code, 5);
  EXPECT_TRUE(QueuedTxtFiles(root).empty());
}

// Without Hostname or Domainname no received mail has an address to go to:
// the run stops before converting anything. Display mode shows the mail
// with its empty "To: ", as it always has.
TEST_F(MorvaneTest, MissingLocalDomainStopsBeforeConverting) {
  WriteFile(root / "call.log", LogWithMailAndMessage());
  const std::string def = root / "ETC/NETWORK.DEF";
  const struct {
    std::string settings, missing;
  } cases[] = {
      {"define Hostname mypc\r\n", "Domainname"},
      {"define Domainname mydom\r\n", "Hostname"},
      {"directory SpoolDir \\spool\r\n", "Hostname と Domainname"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.missing);
    WriteFile(def, "directory SpoolDir \\spool\r\n" + c.settings);
    CommandResult result = Run("-f call.log");
    EXPECT_EQ(
        result.output,
        "morvane: start\nmorvane: " + def + std::string(" に define "_sj) +
            Utf8ToSjis(c.missing) +
            std::string(" がありません: 受信メールの宛先が作れません."_sj) +
            "\n");
    EXPECT_EQ(result.exit_code, 5);
    EXPECT_TRUE(QueuedTxtFiles(root).empty());
    CommandResult shown = Run("-f call.log -d");
    EXPECT_EQ(shown.exit_code, 0);
    EXPECT_NE(shown.output.find("\nTo: \n"), std::string::npos);
  }
}

}  // namespace

namespace {

// A name given on the command line is a host path, absolute or relative to
// the current directory, whatever MORVANE_ROOT says; one that cannot be
// read is said on standard output as always, and on standard error with
// the host path tried and the system's reason.
TEST_F(MorvaneTest, TheLogNameIsAHostPath) {
  ScratchDir outside;
  WriteFile(outside / "call.log", "");
  WriteFile(root / "here/call.log", "");
  const std::string ok = "morvane: start\nmorvane: end\n";
  EXPECT_EQ(Run("-f " + ShellQuote(outside / "call.log")).output, ok);
  EXPECT_EQ(Run("-f here/call.log").output, ok);
  EXPECT_EQ(Run("-f ./here/../here/call.log").output, ok);
  const std::string missing = outside / "missing.log";
  CommandResult result = Run("-f " + ShellQuote(missing) + " 2>&1");
  EXPECT_EQ(result.output, "morvane: start\nmorvane: " + missing +
                               std::string(" の入力が出来ません."_sj) +
                               "\nmorvane: " + missing +
                               ": No such file or directory\n");
  EXPECT_EQ(result.exit_code, 5);
}

// A queue that cannot be written: the line of the queue file as always,
// then its host path and why.
TEST_F(MorvaneTest, AFileThatCannotBeWrittenIsNamedWithTheReason) {
  std::filesystem::remove_all(root / "spool/mqueue");
  WriteFile(root / "spool/mqueue", "a file where the queue should be");
  WriteFile(root / "call.log",
            LogWithMail(3) + std::string("受信後 (1:削除"_sj) + "\r\n");
  CommandResult result = Run("-f call.log 2>&1");
  EXPECT_NE(result.output.find("morvane: \\spool\\mqueue\\2.txt" +
                               std::string(" が書けません."_sj) +
                               "\nmorvane: " + root.path + "/spool/mqueue/"),
            std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find(": Not a directory\n"), std::string::npos)
      << result.output;
  EXPECT_EQ(result.exit_code, 5);
}

// A NETWORK.DEF of root's, mode 0644, is found by every user who can read
// it; one with no write permission bit (0444) counts as absent, and the
// help text is followed on standard error by the host paths searched.
TEST_F(MorvaneTest, ASharedNetworkDefIsFoundByEveryUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as nobody";
  WriteFile(
      root / "call.log",
      std::string("番号またはコマンド (改行でトップメニュー)"_sj) + "\r\n");
  std::filesystem::permissions(root.path, std::filesystem::perms::all);
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(root.path))
    std::filesystem::permissions(entry.path(), std::filesystem::perms::all);
  const std::string def = root / "ETC/NETWORK.DEF";
  ASSERT_EQ(chown(def.c_str(), 0, 0), 0);
  const std::string as_nobody =
      "cd " + ShellQuote(root.path) +
      " && setpriv --reuid=nobody --regid=nogroup --clear-groups env -u ETC "
      "MORVANE_ROOT=" +
      ShellQuote(root.path) +
      " TMP=/tmp USER=nobody " MORVANE_BIN_DIR "/morvane -f call.log 2>&1";
  chmod(def.c_str(), 0644);
  CommandResult shared = RunCommand(as_nobody);
  EXPECT_EQ(shared.output, "morvane: start\nmorvane: end\n");
  EXPECT_EQ(shared.exit_code, 0);
  chmod(def.c_str(), 0444);
  CommandResult read_only = RunCommand(as_nobody);
  EXPECT_EQ(read_only.exit_code, 5);
  EXPECT_TRUE(read_only.output.ends_with(
      "morvane:      2: B:\\NETWORK.DEF\nmorvane: " + def +
      ": read-only (no write permission bit)\nmorvane: " + root.path +
      "/NETWORK.DEF: No such file or directory\n"))
      << read_only.output;
}

}  // namespace

namespace {

// A log in which no screen of the service was recognised (empty, random
// bytes, some other text) ends as always, and one line on standard error
// says so and names the log.
TEST_F(MorvaneTest, ALogWithoutScreensIsSaid) {
  std::string odd;
  for (int i = 0; i < 256; ++i) odd += static_cast<char>(i * 37);
  const struct {
    std::string name, bytes;
  } cases[] = {
      {"empty.log", ""},
      {"bytes.log", odd + "\r\n" + odd},
      {"other.log", "Hello.\r\nこれは別のテキストです。\r\n"},
  };
  for (const auto& c : cases) {
    WriteFile(root / c.name, c.bytes);
    CommandResult result = Run("-f " + c.name + " 2>&1");
    EXPECT_EQ(result.output,
              "morvane: start\nmorvane: " + c.name +
                  ": no screen of the service was recognised; nothing was "
                  "converted (a capture log in Shift-JIS, UTF-8 or EUC-JP is "
                  "read)\nmorvane: end\n")
        << c.name;
    EXPECT_EQ(result.exit_code, 0) << c.name;
  }
  WriteFile(
      root / "menu.log",
      std::string("番号またはコマンド (改行でトップメニュー)"_sj) + "\r\n");
  EXPECT_EQ(Run("-f menu.log 2>&1").output, "morvane: start\nmorvane: end\n");
}

}  // namespace
