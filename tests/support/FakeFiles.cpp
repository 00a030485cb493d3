#include "tests/support/FakeFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace testsupport {

LimitedFile::LimitedFile(std::shared_ptr<DiskBudget> budget)
    : CFSNormal(false), m_budget(std::move(budget)) {}

bool LimitedFile::Open(const std::filesystem::path& path, const char* mode) {
  m_shortWrite = false;
  return CFSNormal::Open(path, mode);
}

int64_t LimitedFile::Write(const void* data, int64_t count) {
  if (count <= 0) return 0;
  const int64_t allowed = std::min(count, std::max<int64_t>(m_budget->remaining, 0));
  const int64_t written = allowed > 0 ? CFSNormal::Write(data, allowed) : 0;
  m_budget->remaining -= written;
  if (written < count) {
    m_shortWrite = true;
    errno = ENOSPC;
  }
  return written;
}

bool LimitedFile::Close() {
  const bool closed = CFSNormal::Close();
  if (m_shortWrite) errno = ENOSPC;
  return closed && !m_shortWrite;
}

std::string LimitedFile::FailureText() const {
  return m_shortWrite ? std::strerror(ENOSPC) : CFSNormal::FailureText();
}

}  // namespace testsupport
