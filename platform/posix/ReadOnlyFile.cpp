#include "platform/ReadOnlyFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>

#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The time is folded into nanoseconds: 2 s and 5 ns give 2000000005.
FileVersion VersionOf(const struct stat& st) {
  return FileVersion{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                     static_cast<uint64_t>(st.st_size),
                     static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

}  // namespace

std::optional<FileVersion> VersionOfFile(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return VersionOf(st);
}

bool ReadOnlyFile::Open(const std::filesystem::path& path, std::string* error) {
  // Closing first means that a failed Open leaves the object closed, not holding the previous
  // file.
  Close();
  // O_NONBLOCK keeps a FIFO named here from blocking the open; it is refused below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (error) *error = "not a regular file";
    ::close(fd);
    return false;
  }
  m_handle = fd;
  return true;
}

void ReadOnlyFile::Close() {
  if (m_handle != kNone) ::close(static_cast<int>(m_handle));
  m_handle = kNone;
}

// All or nothing: true only when `length` bytes were read, though a failure may leave part of the
// buffer filled. pread takes its own offset, so no file position is shared between calls.
bool ReadOnlyFile::ReadAt(uint64_t offset, void* buffer, size_t length) const {
  if (m_handle == kNone) return false;
  auto* out = static_cast<uint8_t*>(buffer);
  while (length > 0) {
    if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return false;
    const ssize_t n = ::pread(static_cast<int>(m_handle), out, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the end of the file came before the requested length, which counts as failure.
    if (n <= 0) return false;
    out += n;
    length -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

std::optional<FileVersion> ReadOnlyFile::Version() const {
  struct stat st {};
  if (m_handle == kNone || ::fstat(static_cast<int>(m_handle), &st) != 0) return std::nullopt;
  return VersionOf(st);
}

bool ReadOnlyFile::StillAt(const std::filesystem::path& path) const {
  const std::optional<FileVersion> mine = Version();
  const std::optional<FileVersion> there = VersionOfFile(path);
  return mine && there && mine->SameFile(*there);
}
