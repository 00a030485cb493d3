#include "platform/Folders.h"

#include <windows.h>

#include "platform/windows/WideText.h"

namespace {

bool IsFolder(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool Fail(FolderError& error, DWORD code, const std::filesystem::path& where) {
  error.where = where;
  error.systemText = SystemErrorText(code);
  switch (code) {
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_DRIVE: error.kind = FolderError::Kind::PathNotFound; break;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
    case ERROR_DIRECTORY: error.kind = FolderError::Kind::NotAFolder; break;
    case ERROR_ACCESS_DENIED: error.kind = FolderError::Kind::AccessDenied; break;
    default: error.kind = FolderError::Kind::Other; break;
  }
  return false;
}

// CreateDirectoryW, with "already a folder" counting as made. The last error is left as
// CreateDirectoryW set it.
bool MakeOne(const std::filesystem::path& folder) {
  if (CreateDirectoryW(folder.c_str(), nullptr)) return true;
  const DWORD code = GetLastError();
  if (code != ERROR_ALREADY_EXISTS) return false;
  if (IsFolder(folder)) return true;
  SetLastError(code);
  return false;
}

// The first part of `folder`, from the top, that is there but no folder.
std::filesystem::path FirstNonFolder(const std::filesystem::path& folder) {
  std::filesystem::path part;
  for (const std::filesystem::path& element : folder) {
    part /= element;
    const DWORD attributes = GetFileAttributesW(part.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
      return part;
  }
  return folder;
}

}  // namespace

bool MakeFolders(const std::filesystem::path& folder, FolderError& error) {
  error = FolderError();
  if (MakeOne(folder)) return true;
  DWORD code = GetLastError();
  const std::filesystem::path parent = folder.parent_path();
  // Windows says "path not found" for a missing folder above; Wine says "file not found"
  // for a drive that is not there.
  if (code == ERROR_PATH_NOT_FOUND || code == ERROR_FILE_NOT_FOUND) {
    // A drive's root cannot be made: "D:\x" with no drive D: ends here.
    if (parent.empty() || parent == folder || !parent.has_relative_path()) {
      return Fail(error, code, parent.empty() ? folder : parent.root_name());
    }
    if (!MakeFolders(parent, error)) return false;
    if (MakeOne(folder)) return true;
    code = GetLastError();
  }
  if (code == ERROR_INVALID_DRIVE) return Fail(error, code, folder.root_name());
  if (code == ERROR_ALREADY_EXISTS) return Fail(error, code, folder);
  // A file above the folder: the system says "path not found" or "the directory name is
  // invalid" for it, but a user can act on its name.
  if (code == ERROR_DIRECTORY) return Fail(error, code, FirstNonFolder(folder));
  if (code == ERROR_ACCESS_DENIED && !parent.empty()) return Fail(error, code, parent);
  return Fail(error, code, folder);
}

std::optional<uint64_t> FolderFileSystem(const std::filesystem::path& folder) {
  // A folder opens only with backup semantics; no access right is needed to read its
  // volume's serial number.
  const HANDLE handle =
      CreateFileW(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool read = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (!read || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return std::nullopt;
  return info.dwVolumeSerialNumber;
}
