#pragma once
// A scratch file of the program's own: created new in a folder (the system's temporary
// folder unless told), written and read at any offset by several threads at once, and
// removed when closed. On Windows the system removes it also when the program dies.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

class TemporaryFile {
 public:
  TemporaryFile() = default;
  ~TemporaryFile() { Close(); }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Creates a new file named "<prefix>XXXXXX" in `folder` (empty: the system's temporary
  // folder). False with `error` (the system's words) on failure.
  bool Create(const std::filesystem::path& folder, const std::string& prefix, std::string& error);
  bool IsOpen() const { return m_handle != kNone; }
  const std::filesystem::path& Path() const { return m_path; }
  // Closes the file and removes it.
  void Close();

  // Writes or reads exactly `length` bytes at `offset`; false on an error (a full disk).
  bool WriteAt(uint64_t offset, const void* data, size_t length);
  bool ReadAt(uint64_t offset, void* buffer, size_t length) const;

 private:
  static constexpr intptr_t kNone = -1;
  intptr_t m_handle = kNone;  // a file descriptor or a Windows HANDLE
  std::filesystem::path m_path;
};

// The system's folder for temporary files.
std::filesystem::path SystemTemporaryFolder();
