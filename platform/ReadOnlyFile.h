#pragma once
// A file opened for reading at any offset from several threads at once (no shared
// file position), and what tells one version of a file from another.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

// Replacing, truncating or rewriting a file changes at least one of these.
struct FileVersion {
  uint64_t volume = 0;  // device (POSIX) or volume serial number (Windows)
  uint64_t fileId = 0;  // inode or file index
  uint64_t size = 0;
  int64_t modified = 0;  // modification time in the system's finest unit

  bool SameFile(const FileVersion& o) const { return volume == o.volume && fileId == o.fileId; }
  bool operator==(const FileVersion& o) const {
    return SameFile(o) && size == o.size && modified == o.modified;
  }
};

// The version of the regular file at `path`, or nothing when there is none.
std::optional<FileVersion> VersionOfFile(const std::filesystem::path& path);

class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  ~ReadOnlyFile() { Close(); }
  ReadOnlyFile(ReadOnlyFile&& other) noexcept
      : m_handle(other.m_handle), m_finalPath(std::move(other.m_finalPath)) {
    other.m_handle = kNone;
  }
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept {
    if (this != &other) {
      Close();
      m_handle = other.m_handle;
      m_finalPath = std::move(other.m_finalPath);
      other.m_handle = kNone;
    }
    return *this;
  }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // Opens a regular file; anything else (a folder, a FIFO, a device) is refused without
  // blocking. The file stays renamable and deletable while open, as a file on a card
  // that can be pulled. False with `error` on failure.
  bool Open(const std::filesystem::path& path, std::string* error = nullptr);
  bool IsOpen() const { return m_handle != kNone; }
  void Close();

  // Reads exactly `length` bytes at `offset`; false on a short read or an error.
  bool ReadAt(uint64_t offset, void* buffer, size_t length) const;
  std::optional<FileVersion> Version() const;
  // True while `path` still names this open file (it was not renamed away, deleted or
  // replaced). `path` must be the path the file was opened from.
  bool StillAt(const std::filesystem::path& path) const;

 private:
  static constexpr intptr_t kNone = -1;
  intptr_t m_handle = kNone;  // a file descriptor or a Windows HANDLE
  std::wstring m_finalPath;   // Windows: the file's own path when opened
};
