#include "platform/OutputFile.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace {

std::FILE* CreateNew(const std::filesystem::path& path, int access, const char* mode,
                     std::string& error) {
  const int fd = ::open(path.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, mode);
  if (file == nullptr) {
    error = std::strerror(errno);
    ::close(fd);
    ::unlink(path.c_str());  // created just now by us
  }
  return file;
}

// The new directory entry reaches the disk with the folder's own sync.
void SyncFolderOf(const std::filesystem::path& path) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

// A rename that fails with EEXIST when `to` exists. Linux does it in one step; where
// the file system cannot (no RENAME_NOREPLACE), a hard link claims the name and the old
// one is removed.
bool RenameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
#ifdef __linux__
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
#endif
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

}  // namespace

std::FILE* CreateNewFile(const std::filesystem::path& path, std::string& error) {
  return CreateNew(path, O_WRONLY, "wb", error);
}

std::FILE* CreateNewFileForUpdate(const std::filesystem::path& path, std::string& error) {
  return CreateNew(path, O_RDWR, "w+b", error);
}

bool SeekFile(std::FILE* file, uint64_t offset) {
  if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
  return ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool SyncToDisk(std::FILE* file) { return ::fdatasync(::fileno(file)) == 0; }

void StartWritingToDisk(std::FILE* file) {
#ifdef __linux__
  // Offset and length 0: the whole file. Pages already on their way are skipped.
  ::sync_file_range(::fileno(file), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)file;
#endif
}

bool MoveIntoPlace(const std::filesystem::path& from, const std::filesystem::path& to,
                   std::string& error) {
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    error = std::strerror(errno);
    return false;
  }
  SyncFolderOf(to);
  return true;
}

bool MoveToNewName(const std::filesystem::path& from, const std::filesystem::path& to,
                   std::string& error) {
  if (!RenameWithoutReplacing(from, to)) {
    error = std::strerror(errno);
    return false;
  }
  SyncFolderOf(to);
  return true;
}

std::filesystem::path TemporaryPathFor(const std::filesystem::path& finalPath, int attempt) {
  std::string name = "." + finalPath.filename().string();
  if (attempt > 0) name += "." + std::to_string(attempt);
  return finalPath.parent_path() / (name + ".part");
}

std::string LastFileErrorText() { return std::strerror(errno); }
