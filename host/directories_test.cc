// Directory listings.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "host/host.h"
#include "tests/support.h"

namespace {

TEST(Directories, ListsEveryNameAsTheHostHasIt) {
  ScratchDir dir;
  setenv("MORVANE_ROOT", dir.path.c_str(), 1);
  std::filesystem::create_directories(dir / "Spool/mqueue/sub");
  WriteFile(dir / "Spool/mqueue/2.txt", "");
  WriteFile(dir / "Spool/mqueue/2.WRK", "");
  std::filesystem::create_symlink("nowhere", dir / "Spool/mqueue/link");

  std::vector<std::string> names = {"stale"};
  // By its name with a final separator, as the queue is named, or found
  // without regard to case.
  for (const char* name : {"\\Spool\\mqueue\\", "\\spool\\MQUEUE"}) {
    ASSERT_TRUE(DosListDirectory(name, names)) << name;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"2.WRK", "2.txt", "link", "sub"}));
  }

  EXPECT_FALSE(DosListDirectory("\\spool\\none\\", names));
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(DosListDirectory("\\spool\\mqueue\\2.txt", names));
  unsetenv("MORVANE_ROOT");
}

}  // namespace
