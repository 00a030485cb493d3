// Setting a file's modification time.

#include "platform/FileTime.h"

#include <chrono>
#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// The file's modification time in seconds since 1970 UTC, through the standard library
// (whose file clock has its own epoch: measured against both clocks' now).
int64_t ModifiedAt(const fs::path& file) {
  const fs::file_time_type written = fs::last_write_time(file);
  const auto fromNow = std::chrono::duration<double>(written - fs::file_time_type::clock::now());
  const auto now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch());
  return std::llround((now + fromNow).count());
}

TEST(FileTimeTest, SetsTheModificationTime) {
  testsupport::TempDir dir;
  const fs::path file = dir / "E20260712_143005_F.mp4";
  testsupport::WriteText(file, "whole");
  const int64_t moments[] = {1783859405 /* 2026-07-12 12:30:05 UTC */,
                             946684799 /* 1999-12-31 23:59:59 UTC */};
  for (const int64_t moment : moments) {
    std::string error;
    ASSERT_TRUE(SetModificationTime(file, moment, error)) << error;
    EXPECT_EQ(ModifiedAt(file), moment);
  }
  EXPECT_EQ(testsupport::ReadText(file), "whole");
}

TEST(FileTimeTest, MissingFileSaysWhy) {
  testsupport::TempDir dir;
  std::string error;
  EXPECT_FALSE(SetModificationTime(dir / "missing.mp4", 1783859405, error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(fs::exists(dir / "missing.mp4"));
}

#ifndef _WIN32
// A link at the name gets the time itself: the file it points at keeps its own.
TEST(FileTimeTest, LinkIsNotFollowed) {
  testsupport::TempDir dir;
  const fs::path target = dir / "target";
  testsupport::WriteText(target, "theirs");
  std::string error;
  ASSERT_TRUE(SetModificationTime(target, 946684799, error)) << error;
  fs::create_symlink(target, dir / "link");
  EXPECT_TRUE(SetModificationTime(dir / "link", 1783859405, error)) << error;
  EXPECT_EQ(ModifiedAt(target), 946684799);
}
#endif

}  // namespace
