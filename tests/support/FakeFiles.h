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

}  // namespace testsupport
