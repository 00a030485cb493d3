#include "platform/OutputFile.h"

#include <windows.h>

#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <io.h>

#include "platform/windows/WideText.h"

namespace {

// errno for the C-library callers that report strerror(errno).
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    default: return EIO;
  }
}

std::FILE* CreateNew(const std::filesystem::path& path, DWORD access, int flags, const char* mode,
                     NewFileError& error) {
  // CREATE_NEW fails on anything already there; a reparse point at the name counts as
  // existing and is never followed. Sharing reading only, the open handle keeps every
  // other opener from writing or deleting the file: RemoveAbandonedFile cannot take it
  // while it is written, and a killed writer's handle closes with its process.
  HANDLE handle = CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_HIDDEN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    error.nameTaken = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
    error.text = SystemErrorText(code);
    errno = ErrnoOf(code);
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
  if (fd < 0) {
    error.text = "cannot attach a C stream to the file";
    CloseHandle(handle);
    DeleteFileW(path.c_str());
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, mode);
  if (file == nullptr) {
    error.text = "cannot attach a C stream to the file";
    _close(fd);
    DeleteFileW(path.c_str());
  }
  return file;
}

uint64_t TicksOf(const FILETIME& time) {
  return (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

bool OldEnough(const FILETIME& written, std::chrono::seconds minimumAge) {
  constexpr uint64_t kTicksPerSecond = 10000000;  // FILETIME counts 100 ns
  FILETIME nowTime;
  GetSystemTimeAsFileTime(&nowTime);
  const uint64_t now = TicksOf(nowTime);
  const uint64_t then = TicksOf(written);
  return then <= now && (now - then) / kTicksPerSecond >= uint64_t(minimumAge.count());
}

}  // namespace

std::FILE* CreateNewFile(const std::filesystem::path& path, NewFileError& error) {
  return CreateNew(path, GENERIC_WRITE, _O_WRONLY, "wb", error);
}

std::FILE* CreateNewFileForUpdate(const std::filesystem::path& path, NewFileError& error) {
  return CreateNew(path, GENERIC_READ | GENERIC_WRITE, _O_RDWR, "w+b", error);
}

bool SeekFile(std::FILE* file, uint64_t offset) {
  // _fseeki64 takes a signed offset; a larger value would turn negative in the cast.
  if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
  return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
}

bool SyncToDisk(std::FILE* file) {
  // FlushFileBuffers sees only what has left the C stream's buffer, so fflush has to come first.
  const intptr_t handle = _get_osfhandle(_fileno(file));
  return handle != -1 && FlushFileBuffers(reinterpret_cast<HANDLE>(handle)) != 0;
}

void StartWritingToDisk(std::FILE*) {}

namespace {

// MoveFileExW with `flags`; without MOVEFILE_REPLACE_EXISTING it fails when `to` exists.
// The temporary file was hidden: it is made a plain file first, so that the final name
// never holds a hidden file (another export replacing it in that moment was refused).
// A file another program holds for a moment (a virus scanner, the indexer, another
// export's rename of the same name) refuses the move with access denied or a sharing
// violation: the move is tried again for up to about two seconds.
bool RenameWithFlags(const std::filesystem::path& from, const std::filesystem::path& to,
                     DWORD flags, std::string& error) {
  const DWORD attributes = GetFileAttributesW(from.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0) {
    SetFileAttributesW(from.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
  }
  constexpr int kAttempts = 20;
  for (int attempt = 1;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), flags | MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD code = GetLastError();
    const bool held = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION;
    if (!held || attempt == kAttempts) {
      error = SystemErrorText(code);
      return false;
    }
    Sleep(100);
  }
}

}  // namespace

bool MoveIntoPlace(const std::filesystem::path& from, const std::filesystem::path& to,
                   std::string& error) {
  return RenameWithFlags(from, to, MOVEFILE_REPLACE_EXISTING, error);
}

bool MoveToNewName(const std::filesystem::path& from, const std::filesystem::path& to,
                   std::string& error) {
  return RenameWithFlags(from, to, 0, error);
}

std::filesystem::path TemporaryPathFor(const std::filesystem::path& finalPath, int attempt) {
  std::wstring name = finalPath.filename().wstring();
  // For "a.bin", attempt 0 gives "a.bin.part" and attempt 2 gives "a.bin.2.part", in the same
  // folder.
  if (attempt > 0) name += L"." + std::to_wstring(attempt);
  return finalPath.parent_path() / (name + L".part");
}

// Meaningful only right after the failed call, before another one replaces the last error.
std::string LastFileErrorText() { return SystemErrorText(GetLastError()); }

bool RemoveAbandonedFile(const std::filesystem::path& path, std::chrono::seconds minimumAge) {
  // Sharing nothing, the open fails while any other handle to the file is open, the
  // writer's included. A reparse point is opened itself, not followed, and then left.
  HANDLE handle = CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  constexpr DWORD kNotPlain =
      FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
  BY_HANDLE_FILE_INFORMATION info{};
  bool removed = false;
  if (GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & kNotPlain) == 0 &&
      OldEnough(info.ftLastWriteTime, minimumAge)) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    removed = SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                         sizeof disposition) != 0;
  }
  CloseHandle(handle);
  return removed;
}

bool AppendToFile(const std::filesystem::path& path, std::string_view text) {
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool wrote = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written,
                               nullptr) != 0 && written == text.size();
  return CloseHandle(file) != 0 && wrote;
}
