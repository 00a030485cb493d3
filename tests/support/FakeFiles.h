#pragma once
// Output files for the writers' tests: a disk that fills up, shared by the AVI and the
// MP4 tests.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "export/FileSystem.h"

namespace testsupport {

// A disk that holds a fixed number of bytes, shared by every file opened on it.
struct DiskBudget {
  int64_t remaining;
};

// A plain file (not synced) on such a disk: writes beyond the budget come back short
// as on a full disk, with errno ENOSPC and the system's text for it, and the final
// flush of a file written short fails too.
class LimitedFile : public CFSNormal {
 public:
  explicit LimitedFile(std::shared_ptr<DiskBudget> budget);
  bool Open(const std::filesystem::path& path, const char* mode) override;
  int64_t Write(const void* data, int64_t count) override;
  bool Close() override;
  std::string FailureText() const override;

 private:
  std::shared_ptr<DiskBudget> m_budget;
  bool m_shortWrite = false;
};

// A disk that fills up behind the stream's buffer, as a small file's does: every write
// is taken (the stream buffers it), and the flush, seek or close that would hand more
// than `capacity` bytes to the disk fails with errno ENOSPC and the system's text for it.
class FullBehindBufferFile : public CFSNormal {
 public:
  explicit FullBehindBufferFile(int64_t capacity);
  bool Open(const std::filesystem::path& path, const char* mode) override;
  int64_t Write(const void* data, int64_t count) override;
  bool Flush() override;
  bool Seek(int64_t offset) override;
  bool Close() override;
  std::string FailureText() const override;

 private:
  bool Overflowing();  // sets errno when the disk cannot take what was written
  int64_t m_capacity;
  int64_t m_written = 0;
  bool m_failed = false;
};

}  // namespace testsupport
