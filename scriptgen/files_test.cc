// The script generator's file operations.

#include "scriptgen/files.h"

#include <gtest/gtest.h>

#include <string>

#include "common/text.h"
#include "tests/support.h"

namespace {

TEST(Files, BackupNames) {
  struct {
    std::string path, backup;
  } cases[] = {
      {"c:\\spool\\mail\\kelgo.txt", "c:\\spool\\mail\\kelgo.BAK"},
      {"kelgo.txt", "kelgo.BAK"},
      {"a:verylongname.text", "a:verylongname.BAK"},
      // Names alike in their first 8 bytes keep backups of their own.
      {"\\spool\\requests-june.txt", "\\spool\\requests-june.BAK"},
      {"\\spool\\requests-july.txt", "\\spool\\requests-july.BAK"},
      {"box.2026.txt", "box.2026.BAK"},
      {"d:\\x.y\\file", "d:\\x.y\\file.BAK"},
  };
  for (const auto& c : cases) EXPECT_EQ(BackupName(c.path), c.backup);
}

using SpoolFiles = InScratchDir;

TEST_F(SpoolFiles, BackupAppendAndRename) {
  // Mixed line ends: the copy must take a lone CR as a line end, stop at the 0x1A byte and end the
  // last line with CR LF. The "i" is no hex digit, so the escape stops before it.
  WriteFile(dir / "src.txt", "one\r\ntwo\rthree\x1aignored");
  BackupCopy("src.txt");
  EXPECT_EQ(ReadFile(dir / "src.BAK"), "one\r\ntwo\r\nthree\r\n");
  EXPECT_TRUE(PathExists(dir / "src.txt"));

  TextFile file;
  // No new.log exists yet, so this call creates it; the second call finds it and must keep "a".
  AppendOrCreate(file, "new.log");
  DosWriteLine(file, "a");
  CloseOrStop(file);
  AppendOrCreate(file, "new.log");
  DosWriteLine(file, "b");
  CloseOrStop(file);
  EXPECT_EQ(ReadFile(dir / "new.log"), "a\r\nb\r\n");
  EXPECT_TRUE(TryOpenRead(file, "new.log"));
  CloseOrStop(file);
  RenameOrStop("new.log", "renamed.log");
  EXPECT_EQ(ReadFile(dir / "renamed.log"), "a\r\nb\r\n");
  // The old name must be gone after the rename; a failed open leaves nothing to close.
  EXPECT_FALSE(TryOpenRead(file, "new.log"));
  // Erasing a missing file returns its error instead of ending the program.
  EXPECT_NE(EraseQuiet("new.log"), 0);
  EXPECT_EQ(EraseQuiet("renamed.log"), 0);
}

}  // namespace
