#include "platform/ReadOnlyFile.h"

#include <windows.h>

#include "platform/windows/WideText.h"

namespace {

// Readers share the file with anyone who renames, deletes or rewrites it, as the card
// image that tests pull by renaming it away.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::optional<FileVersion> VersionOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::nullopt;
  FileVersion v;
  v.volume = info.dwVolumeSerialNumber;
  v.fileId = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  v.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  v.modified =
      static_cast<int64_t>((static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                           info.ftLastWriteTime.dwLowDateTime);
  return v;
}

// The path the system knows an open file by now; empty when it cannot say.
std::wstring FinalPathOf(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD length = GetFinalPathNameByHandleW(
        handle, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
    if (length == 0) return {};
    if (length < path.size()) return path.substr(0, length);
    path.resize(length + 1);
  }
  return {};
}

HANDLE OpenForReading(const std::filesystem::path& path) {
  return CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::optional<FileVersion> VersionOfFile(const std::filesystem::path& path) {
  HANDLE handle = CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<FileVersion> version;
  if (GetFileType(handle) == FILE_TYPE_DISK) version = VersionOfHandle(handle);
  CloseHandle(handle);
  return version;
}

bool ReadOnlyFile::Open(const std::filesystem::path& path, std::string* error) {
  Close();
  HANDLE handle = OpenForReading(path);
  if (handle == INVALID_HANDLE_VALUE) {
    if (error) *error = SystemErrorText(GetLastError());
    return false;
  }
  if (GetFileType(handle) != FILE_TYPE_DISK || !VersionOfHandle(handle)) {
    if (error) *error = "not a regular file";
    CloseHandle(handle);
    return false;
  }
  m_handle = reinterpret_cast<intptr_t>(handle);
  m_finalPath = FinalPathOf(handle);
  return true;
}

void ReadOnlyFile::Close() {
  if (m_handle != kNone) CloseHandle(reinterpret_cast<HANDLE>(m_handle));
  m_handle = kNone;
  m_finalPath.clear();
}

bool ReadOnlyFile::ReadAt(uint64_t offset, void* buffer, size_t length) const {
  if (m_handle == kNone) return false;
  auto* out = static_cast<uint8_t*>(buffer);
  while (length > 0) {
    // An OVERLAPPED offset reads at a position without touching a shared file pointer.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD chunk = length > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length);
    DWORD n = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(m_handle), out, chunk, &n, &at) || n == 0) return false;
    out += n;
    length -= n;
    offset += n;
  }
  return true;
}

std::optional<FileVersion> ReadOnlyFile::Version() const {
  if (m_handle == kNone) return std::nullopt;
  return VersionOfHandle(reinterpret_cast<HANDLE>(m_handle));
}

bool ReadOnlyFile::StillAt(const std::filesystem::path& path) const {
  if (m_handle == kNone) return false;
  // One query on the open handle: a rename or a delete changes the file's own path,
  // which is much cheaper to ask than opening the path again.
  if (!m_finalPath.empty()) {
    return FinalPathOf(reinterpret_cast<HANDLE>(m_handle)) == m_finalPath &&
           GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  const std::optional<FileVersion> mine = Version();
  const std::optional<FileVersion> there = VersionOfFile(path);
  return mine && there && mine->SameFile(*there);
}
