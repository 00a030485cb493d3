/*
 * Lets tests see writes, flushes, seeks and closes fail as on a full disk while the accepted bytes
 * still go to a real file through CFSNormal. One class cuts writes short against a budget that
 * several files may share; the other takes the writes and reports the shortage only when the
 * stream would hand its data on. Both keep the failure until the next Open, so FailureText can
 * still explain it after Close.
 */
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
  // With 10 bytes remaining, a count of 16 is cut to 10; once those are written, remaining is 0
  // and the caller gets 10 with ENOSPC.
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

FullBehindBufferFile::FullBehindBufferFile(int64_t capacity)
    : CFSNormal(false), m_capacity(capacity) {}

bool FullBehindBufferFile::Open(const std::filesystem::path& path, const char* mode) {
  m_written = 0;
  m_failed = false;
  return CFSNormal::Open(path, mode);
}

int64_t FullBehindBufferFile::Write(const void* data, int64_t count) {
  const int64_t written = CFSNormal::Write(data, count);
  m_written += std::max<int64_t>(written, 0);
  return written;
}

bool FullBehindBufferFile::Overflowing() {
  // Exactly m_capacity bytes still fit: with a capacity of 100, the 101st byte fails.
  if (m_written <= m_capacity) return false;
  m_failed = true;
  errno = ENOSPC;
  return true;
}

bool FullBehindBufferFile::Flush() { return !Overflowing() && CFSNormal::Flush(); }

bool FullBehindBufferFile::Seek(int64_t offset) {
  return !Overflowing() && CFSNormal::Seek(offset);
}

bool FullBehindBufferFile::Close() {
  const bool full = Overflowing();
  const bool closed = CFSNormal::Close();
  // Set again because the base close may have changed errno.
  if (full) errno = ENOSPC;
  return closed && !full;
}

std::string FullBehindBufferFile::FailureText() const {
  return m_failed ? std::strerror(ENOSPC) : CFSNormal::FailureText();
}

}  // namespace testsupport
