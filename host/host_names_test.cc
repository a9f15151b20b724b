// File names in the user's characters: on a host whose names are UTF-8 a
// Shift-JIS name is written and found in UTF-8, a name that is not UTF-8 on
// the disk stays reachable by its bytes, and what the host lists comes back
// in Shift-JIS; the DOS names of host paths and the full names of
// directories, inside and outside MORVANE_ROOT.

#include "host/host_names.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>

#include "host/console.h"
#include "host/cp932.h"
#include "host/host.h"
#include "tests/support.h"

namespace {

// Runs in the scratch tree (MORVANE_ROOT) with its locale; the console rule
// is decided again at the end, as every other test has it.
struct NamesTest : ::testing::Test {
  ScratchDir root;
  std::string old_cwd;
  void SetUp() override {
    old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(root.path);
    setenv("MORVANE_ROOT", root.path.c_str(), 1);
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd);
    unsetenv("MORVANE_ROOT");
    unsetenv("LC_ALL");
    host_detail::StartConsole();
  }
  void Locale(const char* locale) {
    setenv("LC_ALL", locale, 1);
    host_detail::StartConsole();
  }
  // The listing of the DOS directory: name, and whether a directory.
  std::map<std::string, bool> Listed(const std::string& dir) {
    std::map<std::string, bool> listed;
    DosDirSearch search;
    EXPECT_EQ(DosFindFirst(search, dir), 0) << dir;
    DosDirEntry entry;
    while (DosFindNext(search, entry)) listed[entry.name] = entry.directory;
    DosFindClose(search);
    return listed;
  }
};

const std::string kPhoto = "写真.gif";       // UTF-8 on the disk
const std::string kSoft = "ソフト\\表.txt";  // "\" is a trail byte of both
const std::string kOld = "古い.gif";         // Shift-JIS bytes on the disk

TEST_F(NamesTest, Utf8HostNamesAreTheUsersCharacters) {
  Locale("C.UTF-8");
  ASSERT_TRUE(host_detail::NamesAreUtf8());
  std::filesystem::create_directories(root / "work/ソフト");
  WriteFile(root / ("work/" + kPhoto), "p");
  WriteFile(root / "work/ソフト/表.txt", "s");
  WriteFile(root / ("work/" + Utf8ToSjis(kOld)), "o");
  WriteFile(root / "work/café.txt", "c");  // no Shift-JIS form
  const struct {
    std::string dos, host;
  } cases[] = {
      {"\\work\\" + Utf8ToSjis(kPhoto), root / ("work/" + kPhoto)},
      {"work\\" + Utf8ToSjis(kSoft), "work/ソフト/表.txt"},
      {"\\WORK\\" + Utf8ToSjis(kOld), root / ("work/" + Utf8ToSjis(kOld))},
      {"work\\café.txt", "work/café.txt"},  // UTF-8 already: as it stands
      {"work\\" + Utf8ToSjis("新.txt"), "work/新.txt"},  // a new file
      // A trail byte "\" before a device's name makes no device of it.
      {"\\work\\" + Utf8ToSjis("表con.txt"), root / "work/表con.txt"},
      {"\\work\\" + Utf8ToSjis("ソnul"), root / "work/ソnul"},
  };
  for (const auto& c : cases) EXPECT_EQ(DosHostPath(c.dos), c.host) << c.dos;
  // What is listed is found again as it is listed.
  const std::map<std::string, bool> listed = Listed("work");
  const std::map<std::string, bool> expected = {{Utf8ToSjis(kPhoto), false},
                                                {Utf8ToSjis("ソフト"), true},
                                                {Utf8ToSjis(kOld), false},
                                                {"café.txt", false}};
  EXPECT_EQ(listed, expected);
  for (const auto& [name, directory] : listed)
    EXPECT_TRUE(std::filesystem::exists(DosHostPath("work\\" + name))) << name;
  TextFile file;
  ASSERT_EQ(DosOpenRead(file, "work\\" + Utf8ToSjis(kSoft)), 0);
  std::string line;
  EXPECT_TRUE(DosReadLine(file, line));
  EXPECT_EQ(line, "s");
  EXPECT_EQ(DosClose(file), 0);
}

TEST_F(NamesTest, OtherLocalesTakeNamesAsTheirBytes) {
  Locale("C");
  ASSERT_FALSE(host_detail::NamesAreUtf8());
  const std::string sjis = Utf8ToSjis(kSoft);
  EXPECT_EQ(DosHostPath("work\\" + sjis),
            "work/" + Utf8ToSjis("ソフト") + "/" + Utf8ToSjis("表.txt"));
  std::filesystem::create_directories(root / "work");
  WriteFile(root / ("work/" + kPhoto), "p");
  EXPECT_EQ(Listed("work"), (std::map<std::string, bool>{{kPhoto, false}}));
}

TEST_F(NamesTest, HostPathsAndFullDirectories) {
  Locale("C.UTF-8");
  std::filesystem::create_directories(root / "work/写真");
  ScratchDir outside;
  std::filesystem::create_directories(outside / "home/taro");
  WriteFile(outside / "home/taro/.termcap", "x");
  const std::string away = std::filesystem::canonical(outside.path).string();
  struct Case {
    std::string cwd, host, dos, full;
  };
  const Case cases[] = {
      {root.path, root.path, "\\", "\\"},
      {root / "work", ".", "\\work", "\\work\\"},
      {root / "work", root / "work/写真", "\\work\\" + Utf8ToSjis("写真"),
       "\\work\\" + Utf8ToSjis("写真") + "\\"},
      // Outside the root: the way there from the current directory.
      {root / "work", outside / "home/taro/.termcap", "", ""},
      {outside / "home/taro", ".", ".", away + "/home/taro/"},
      {outside / "home/taro", ".termcap", ".termcap", ""},
      {outside / "home/taro", root / "work", "\\work", "\\work\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cwd + " " + c.host);
    std::filesystem::current_path(c.cwd);
    const std::string dos = DosNameOfHostPath(c.host);
    if (c.dos.empty()) {
      EXPECT_EQ(dos.rfind("..\\", 0), 0u) << dos;
      EXPECT_EQ(dos.find('/'), std::string::npos) << dos;
    } else {
      EXPECT_EQ(dos, c.dos);
    }
    EXPECT_TRUE(std::filesystem::equivalent(DosHostPath(dos), c.host)) << dos;
    if (!c.full.empty()) {
      EXPECT_EQ(DosFullDirectory(dos), c.full);
    }
  }
  std::filesystem::current_path(root / "work");
  EXPECT_EQ(DosFullDirectory("..\\.."),
            std::filesystem::canonical(root.path).parent_path().string() + "/");
  EXPECT_EQ(DosFullDirectory("c:\\none\\"), "\\none\\");
}

}  // namespace
