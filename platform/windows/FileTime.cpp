/*
 * Sets a file's last-write time from a Unix time, with the seconds form passing through the
 * milliseconds form.
 */
#include "platform/FileTime.h"

#include <windows.h>

#include "platform/windows/WideText.h"

bool SetModificationTime(const std::filesystem::path& path, int64_t utcSeconds,
                         std::string& error) {
  return SetModificationTimeMilliseconds(path, utcSeconds * 1000, error);
}

bool SetModificationTimeMilliseconds(const std::filesystem::path& path, int64_t utcMilliseconds,
                                     std::string& error) {
  // A reparse point at the name is opened itself, never followed.
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  // Backup semantics lets the open succeed on a folder as well as on a file.
  const DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;
  HANDLE handle = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, share, nullptr, OPEN_EXISTING,
                              flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = SystemErrorText(GetLastError());
    return false;
  }
  // 100 ns units since 1601-01-01.
  const auto ticks = static_cast<uint64_t>(utcMilliseconds * 10000 + 116444736000000000);
  // FILETIME holds the 64-bit count as two 32-bit halves, low half first.
  FILETIME written;
  written.dwLowDateTime = static_cast<DWORD>(ticks);
  written.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  // The null arguments leave the creation and last-access times as they are.
  const bool set = SetFileTime(handle, nullptr, nullptr, &written) != 0;
  // The error text is taken before CloseHandle, which may change the last error.
  if (!set) error = SystemErrorText(GetLastError());
  CloseHandle(handle);
  return set;
}
