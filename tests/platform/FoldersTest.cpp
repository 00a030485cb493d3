// Making an output folder with every missing folder above it, and the part of the path
// named when it cannot be made, from the system's own error.

#include "platform/Folders.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

TEST(MakeFolders, MakesTheWholePathAndKeepsWhatIsThere) {
  TempDir dir;
  // None of the three levels exists yet, so one call has to make them all, the last with a name
  // outside ASCII.
  const fs::path deep = dir / "a" / "b" / "バックアップ";
  FolderError error;
  ASSERT_TRUE(MakeFolders(deep, error)) << error.systemText;
  EXPECT_TRUE(fs::is_directory(deep));
  // A file inside shows that later calls leave an existing folder's contents alone.
  testsupport::WriteText(deep / "saved.avi", "kept");
  EXPECT_TRUE(MakeFolders(deep, error)) << "a folder already there counts as made";
  EXPECT_TRUE(MakeFolders(dir / "a", error));
  EXPECT_EQ(testsupport::ReadText(deep / "saved.avi"), "kept");
  EXPECT_EQ(error.kind, FolderError::Kind::None);
}

TEST(MakeFolders, NamesThePartOfThePathAtFault) {
  TempDir dir;
  testsupport::WriteText(dir / "a-file", "not a folder");
  struct Case {
    const char* what;
    fs::path folder;
    FolderError::Kind kind;
    // The part of the path expected in FolderError::where, which can lie well above the folder
    // asked for.
    fs::path where;
  };
  // For a-file/sub/dir the answer is a-file, the part that blocks the way, and not sub, the first
  // one missing.
  std::vector<Case> cases = {
      {"below a file", dir / "a-file" / "sub" / "dir", FolderError::Kind::NotAFolder,
       dir / "a-file"},
      {"a file at the name", dir / "a-file", FolderError::Kind::NotAFolder, dir / "a-file"},
  };
#ifdef _WIN32
  // Looks down from Z for a letter with no drive behind it. If all down to D are taken, the case
  // is left out.
  for (char drive = 'Z'; drive >= 'D'; --drive) {
    const std::string name = std::string(1, drive) + ":";
    if (fs::exists(name + "\\")) continue;
    // The drive is named without its backslash, "Z:" for "Z:\backup\sub".
    cases.push_back({"a drive that does not exist", fs::path(name + "\\backup\\sub"),
                     FolderError::Kind::PathNotFound, fs::path(name)});
    break;
  }
#else
  // The link exists but its target is never made, so the link is the part to name, not the sub
  // below it.
  fs::create_symlink(dir / "gone" / "backup", dir / "unplugged");
  cases.push_back({"below a link to nowhere", dir / "unplugged" / "sub",
                   FolderError::Kind::PathNotFound, dir / "unplugged"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FolderError error;
    EXPECT_FALSE(MakeFolders(c.folder, error));
    EXPECT_EQ(error.kind, c.kind) << error.systemText;
    EXPECT_EQ(error.where, c.where);
    EXPECT_FALSE(error.systemText.empty());
  }
  EXPECT_EQ(testsupport::ReadText(dir / "a-file"), "not a folder");
  // Making folders through the dangling link would have created its target here.
  EXPECT_FALSE(fs::exists(dir / "gone"));
}

// Folders of one disk share their file system; a file, or nothing, has none.
TEST(FolderFileSystem, SameForOneDiskNoneForWhatIsNoFolder) {
  TempDir dir;
  fs::create_directories(dir / "a" / "バックアップ");
  testsupport::WriteText(dir / "a-file", "not a folder");
  // The value itself differs between machines, so it serves only for comparison with other
  // folders.
  const std::optional<uint64_t> top = FolderFileSystem(dir.Path());
  ASSERT_TRUE(top.has_value());
  EXPECT_EQ(FolderFileSystem(dir / "a" / "バックアップ"), top);
  EXPECT_EQ(FolderFileSystem(dir / "a-file"), std::nullopt);
  EXPECT_EQ(FolderFileSystem(dir / "missing"), std::nullopt);
  // The same path gave a value a moment ago; once the folder is gone it must give none, so an
  // earlier answer may not be reused.
  fs::remove_all(dir / "a");
  EXPECT_EQ(FolderFileSystem(dir / "a" / "バックアップ"), std::nullopt);
#ifndef _WIN32
  // Another mounted file system: the kernel's process folder.
  EXPECT_NE(FolderFileSystem("/proc"), top);
#endif
}

}  // namespace
