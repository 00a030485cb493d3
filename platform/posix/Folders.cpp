#include "platform/Folders.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace {

bool IsFolder(const std::filesystem::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool Fail(FolderError& error, int code, const std::filesystem::path& where) {
  error.where = where;
  error.systemText = std::strerror(code);
  switch (code) {
    case ENOENT: error.kind = FolderError::Kind::PathNotFound; break;
    case ENOTDIR: error.kind = FolderError::Kind::NotAFolder; break;
    case EEXIST: error.kind = FolderError::Kind::NotAFolder; break;
    case EACCES:
    case EPERM: error.kind = FolderError::Kind::AccessDenied; break;
    default: error.kind = FolderError::Kind::Other; break;
  }
  return false;
}

// mkdir, with "already a folder" counting as made. errno is left as mkdir or stat set it.
bool MakeOne(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0777) == 0) return true;
  if (errno != EEXIST) return false;
  if (IsFolder(folder)) return true;
  struct stat status {};
  // A link to nowhere is "no such folder" (stat's ENOENT); anything else is in the way.
  if (::stat(folder.c_str(), &status) == 0) errno = EEXIST;
  return false;
}

// The first part of `folder`, from the top, that is there but no folder.
std::filesystem::path FirstNonFolder(const std::filesystem::path& folder) {
  std::filesystem::path part;
  for (const std::filesystem::path& element : folder) {
    part /= element;
    struct stat status {};
    if (::stat(part.c_str(), &status) == 0 && !S_ISDIR(status.st_mode)) return part;
  }
  return folder;
}

}  // namespace

bool MakeFolders(const std::filesystem::path& folder, FolderError& error) {
  error = FolderError();
  if (MakeOne(folder)) return true;
  int code = errno;
  const std::filesystem::path parent = folder.parent_path();
  if (code == ENOENT && !parent.empty() && parent != folder) {
    if (!MakeFolders(parent, error)) return false;
    if (MakeOne(folder)) return true;
    code = errno;
  }
  if (code == ENOTDIR) return Fail(error, code, FirstNonFolder(folder));
  // No right to write: the folder that would have held the new one.
  if ((code == EACCES || code == EPERM) && !parent.empty()) return Fail(error, code, parent);
  return Fail(error, code, folder);
}

std::optional<uint64_t> FolderFileSystem(const std::filesystem::path& folder) {
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(status.st_dev);
}
