// NETWORK.DEF lookups over small fixtures.

#include "common/config.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "common/exit_codes.h"
#include "tests/support.h"

namespace {

// Each test starts with an empty scratch directory as MORVANE_ROOT and ETC naming a directory
// below it. USER is cleared too, so LocalAddress begins from its "postmaster" fallback whatever
// the environment of the test run holds.
struct ConfigTest : ::testing::Test {
  ScratchDir root;
  void SetUp() override {
    setenv("MORVANE_ROOT", root.path.c_str(), 1);
    setenv("ETC", "/etc", 1);  // under MORVANE_ROOT
    unsetenv("USER");
  }
  void TearDown() override {
    unsetenv("MORVANE_ROOT");
    unsetenv("ETC");
  }
  // The text goes in as given, so a caller supplies its own line ends.
  void Define(const std::string& lines) {
    WriteFile(root / "etc/NETWORK.DEF", lines);
  }
};

TEST_F(ConfigTest, LookupsTakeTheFirstMatchingLine) {
  // Several lines are decoys that must not match: the "#" comment, the capital "Define" and the
  // "define" after a leading blank. "mypc extra words" shows that a value ends at the next blank.
  Define(
      "# define Hostname commented\r\n"
      "directory brastin.SpoolDir d:\\work\r\n"
      "directory SpoolDir c:/spool/\r\n"
      "Define Hostname capital\r\n"
      " define Hostname leadingblank\r\n"
      "define\tHostname   mypc extra words\r\n"
      "define Domainname mydom \r\n"
      "define morvane.topGroup pc\r\n"
      "define brastin.MaxdownSize 20k\r\n"
      "file kelto.DownUserfile\r\n"
      "file kelto.DownUserfile later\r\n"
      "define Velmoran.newsUser news\r\n");
  EXPECT_EQ(SpoolDirSetting(), "d:\\work");  // key contains "SpoolDir"
  // Both settings find the line "brastin.SpoolDir", because the shorter key is contained in it;
  // "c:/spool/" comes later and is not reached.
  EXPECT_EQ(BrastinSpoolSetting(), "d:\\work\\");
  EXPECT_EQ(HostnameSetting(), "mypc");
  EXPECT_EQ(DomainnameSetting(), "mydom");
  EXPECT_EQ(TopGroupSetting(), "pc.");
  // "20k" gives 0 as a whole: neither its leading 20 nor the default 150000 is used.
  EXPECT_EQ(MaxDownSizeSetting(), 0);
  EXPECT_EQ(DownUserSetting(), "kelgo");  // empty value ends the search
  EXPECT_EQ(NewsUserSetting(), "news");
  EXPECT_EQ(LocalMailDomain(), "mypc.mydom");
  EXPECT_EQ(LocalAddress(), "postmaster@mypc.mydom");
  setenv("USER", "taro", 1);
  EXPECT_EQ(LocalAddress(), "taro@mypc.mydom");
  unsetenv("USER");
}

TEST_F(ConfigTest, DefaultsAndAdjustments) {
  Define("");
  EXPECT_EQ(TopGroupSetting(), "local.");
  EXPECT_EQ(NewsUserSetting(), "rnews");
  EXPECT_EQ(SpoolDirSetting(), "\\spool");
  EXPECT_EQ(HostnameSetting(), "");
  EXPECT_EQ(DownUserSetting(), "kelgo");
  EXPECT_EQ(UpUserSetting(), "kelpa");
  EXPECT_EQ(TelFileSetting(), "");
  EXPECT_EQ(DownLogSetting(), "nul");
  EXPECT_EQ(MaxDownSizeSetting(), 150000);
  EXPECT_EQ(BrastinSpoolSetting(), "\\");
  EXPECT_EQ(LocalMailDomain(), ".");
  EXPECT_EQ(LocalAddress(), "");

  struct {
    std::string line;
    std::string (*setting)();
    std::string value;
  } cases[] = {
      {"define morvane.topGroup pc.", TopGroupSetting, "pc."},
      {"directory SpoolDir c:\\", SpoolDirSetting, "c:"},
      {"define Hostname mypc", LocalAddress, ""},  // no Domainname
      {"file tarquel.newsfile inews", NewsUserSetting, "inews"},
      {"directory brastin.SpoolDir d:/work/", BrastinSpoolSetting,
       "d:\\work\\"},
  };
  // Each row replaces the whole file by its one line, so the settings a row does not name are
  // missing.
  for (const auto& c : cases) {
    Define(c.line + "\r\n");
    EXPECT_EQ(c.setting(), c.value) << c.line;
  }
  Define("define brastin.MaxdownSize  2000000\r\n");
  EXPECT_EQ(MaxDownSizeSetting(), 2000000);
}

TEST_F(ConfigTest, LocatesTheFile) {
  // All three candidate files exist at once, each with its own Hostname, so the value returned
  // tells which file was taken.
  Define("define Hostname frometc\r\n");
  WriteFile(root / "NETWORK.DEF", "define Hostname fromroot\r\n");
  WriteFile(root / "ETC/NETWORK.DEF", "define Hostname fromslashetc\r\n");
  EXPECT_EQ(HostnameSetting(), "frometc");
  setenv("ETC", "C:\\etc\\", 1);
  EXPECT_EQ(HostnameSetting(), "frometc");
  // With ETC set to a directory that has no NETWORK.DEF, the search goes straight to the root;
  // "\ETC\" is tried only when ETC is unset.
  setenv("ETC", "\\nothing", 1);
  EXPECT_EQ(HostnameSetting(), "fromroot");
  unsetenv("ETC");
  EXPECT_EQ(FindConfigFile(), "\\ETC\\NETWORK.DEF");
  EXPECT_EQ(HostnameSetting(), "fromslashetc");
  chmod((root / "ETC/NETWORK.DEF").c_str(), 0444);  // read-only: absent
  EXPECT_EQ(HostnameSetting(), "fromroot");
  chmod((root / "NETWORK.DEF").c_str(), 0444);
  EXPECT_EXIT(FindConfigFile(), ::testing::ExitedWithCode(kExitFile), "");
}

TEST_F(ConfigTest, AChangedFileIsReadAgain) {
  Define("define Hostname aaaa\r\n");
  EXPECT_EQ(HostnameSetting(), "aaaa");
  Define("define Hostname bbbb\r\n");  // the same size
  const std::string path = root / "etc/NETWORK.DEF";
  // The size is the same, and two quick writes may get the same time, so the time is moved on by
  // one second to make sure the stamp differs.
  std::filesystem::last_write_time(
      path, std::filesystem::last_write_time(path) + std::chrono::seconds(1));
  EXPECT_EQ(HostnameSetting(), "bbbb");
  std::filesystem::remove(path);
  EXPECT_EXIT(HostnameSetting(), ::testing::ExitedWithCode(kExitFile), "");
}

TEST_F(ConfigTest, ManyLookupsCloseTheFile) {
  Define("define Hostname mypc\r\n");
  // A lookup that left its file open would run out of file descriptors under a typical limit
  // within 3000 rounds. ASSERT_EQ stops at the first failure.
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(DomainnameSetting(), "");
}

}  // namespace
