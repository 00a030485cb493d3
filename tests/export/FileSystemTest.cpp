// The plain output file both writers write through: created new in either mode, read
// back in "w+b" as the MP4 writer does, 64-bit positions.

#include "export/FileSystem.h"

#include <cstdint>
#include <filesystem>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadText;
using testsupport::TempDir;

std::string ReadAt(VFileSystem& file, int64_t offset, int64_t count) {
  std::string bytes(static_cast<size_t>(count), '\0');
  if (!file.Seek(offset)) return "<no seek>";
  const int64_t read = file.Read(bytes.data(), count);
  if (read < 0) return "<no read>";
  bytes.resize(static_cast<size_t>(read));
  return bytes;
}

// Writing, going back and reading alternate freely; the file holds the last bytes
// written at each place.
TEST(ReadWriteFile, ReadsBackWhatWasWritten) {
  TempDir dir;
  const fs::path path = dir / "movie.mp4";
  CFSNormal file(true);
  ASSERT_TRUE(file.Open(path, "w+b"));
  EXPECT_EQ(file.Write("abcdef", 6), 6);
  EXPECT_EQ(ReadAt(file, 2, 3), "cde");
  ASSERT_TRUE(file.Seek(1));
  EXPECT_EQ(file.Write("XY", 2), 2);
  EXPECT_EQ(ReadAt(file, 0, 16), "aXYdef") << "a read stops at the end";
  EXPECT_EQ(ReadAt(file, 6, 4), "") << "0 bytes at the end";
  ASSERT_TRUE(file.Seek(6));
  EXPECT_EQ(file.Write("g", 1), 1);
  EXPECT_TRUE(file.Close());
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(ReadText(path), "aXYdefg");
}

// Positions past 4 GiB, which 32-bit offsets would cut, in a sparse file.
TEST(ReadWriteFile, PositionsPastFourGiB) {
  TempDir dir;
  const fs::path path = dir / "far.bin";
  constexpr int64_t kFar = (int64_t{5} << 30) + 3;
  CFSNormal file(false);
  ASSERT_TRUE(file.Open(path, "w+b"));
  ASSERT_TRUE(file.Seek(kFar));
  EXPECT_EQ(file.Write("z", 1), 1);
  EXPECT_EQ(ReadAt(file, kFar, 1), "z");
  EXPECT_EQ(ReadAt(file, kFar - (int64_t{1} << 32), 1), std::string(1, '\0'));
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(fs::file_size(path), static_cast<uintmax_t>(kFar + 1));
}

// Either mode only ever creates: whatever stands at the path stays as it was.
TEST(ReadWriteFile, OnlyANewFileIsOpened) {
  TempDir dir;
  const fs::path taken = dir.Write("taken.mp4", "kept");
  fs::create_directory(dir / "folder.mp4");
  for (const char* mode : {"wb", "w+b"}) {
    for (const fs::path& path : {taken, dir / "folder.mp4"}) {
      CFSNormal file(false);
      EXPECT_FALSE(file.Open(path, mode)) << mode << " " << path;
      EXPECT_FALSE(file.IsOpen());
      EXPECT_FALSE(file.FailureText().empty()) << "the system's reason";
    }
  }
  EXPECT_EQ(ReadText(taken), "kept");
  EXPECT_TRUE(fs::is_directory(dir / "folder.mp4"));
#ifndef _WIN32
  // A link is never followed, not even one to nowhere.
  fs::create_symlink(dir / "nowhere.mp4", dir / "link.mp4");
  CFSNormal file(false);
  EXPECT_FALSE(file.Open(dir / "link.mp4", "w+b"));
  EXPECT_FALSE(fs::exists(dir / "nowhere.mp4"));
#endif
}

TEST(ReadWriteFile, NothingHappensWithoutAnOpenFile) {
  TempDir dir;
  CFSNormal file(false);
  char byte = 0;
  EXPECT_EQ(file.Write("x", 1), 0);
  EXPECT_EQ(file.Read(&byte, 1), -1);
  EXPECT_FALSE(file.Seek(0));
  EXPECT_TRUE(file.Close()) << "nothing to close";
  ASSERT_TRUE(file.Open(dir / "w.avi", "wb"));
  EXPECT_EQ(file.Write("RIFF", 4), 4);
  EXPECT_FALSE(file.Seek(-1)) << "no position before the start";
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(ReadText(dir / "w.avi"), "RIFF");
}

}  // namespace
