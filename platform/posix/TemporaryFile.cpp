#include "platform/TemporaryFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>

#include <limits>

#include <unistd.h>

#include "platform/Environment.h"

std::filesystem::path SystemTemporaryFolder() {
  const std::filesystem::path fromEnvironment = EnvironmentPath("TMPDIR");
  return fromEnvironment.empty() ? std::filesystem::path("/tmp") : fromEnvironment;
}

bool TemporaryFile::Create(const std::filesystem::path& folder, const std::string& prefix,
                           std::string& error) {
  Close();
  const std::filesystem::path in = folder.empty() ? SystemTemporaryFolder() : folder;
  std::string pattern = (in / (prefix + "XXXXXX")).string();
  // mkstemp creates the file new with O_EXCL and mode 0600: nobody else's file or link.
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  m_handle = fd;
  m_path = pattern;
  return true;
}

void TemporaryFile::Close() {
  if (m_handle == kNone) return;
  ::close(static_cast<int>(m_handle));
  ::unlink(m_path.c_str());
  m_handle = kNone;
  m_path.clear();
}

bool TemporaryFile::WriteAt(uint64_t offset, const void* data, size_t length) {
  if (m_handle == kNone) return false;
  const auto* in = static_cast<const uint8_t*>(data);
  while (length > 0) {
    if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return false;
    const ssize_t n = ::pwrite(static_cast<int>(m_handle), in, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    in += n;
    length -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

bool TemporaryFile::ReadAt(uint64_t offset, void* buffer, size_t length) const {
  if (m_handle == kNone) return false;
  auto* out = static_cast<uint8_t*>(buffer);
  while (length > 0) {
    if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return false;
    const ssize_t n = ::pread(static_cast<int>(m_handle), out, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    length -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}
