#include "platform/OutputFile.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>

namespace {

std::FILE* CreateNew(const std::filesystem::path& path, int access, const char* mode,
                     NewFileError& error) {
  const int fd = ::open(path.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    error.nameTaken = errno == EEXIST;
    error.text = std::strerror(errno);
    return nullptr;
  }
  // Held for as long as the descriptor stays open (the lock goes with it, also when the
  // process is killed), so no sweep of the folder takes the file from its writer. A
  // file system without flock leaves the file to the sweep's age rule alone.
  ::flock(fd, LOCK_EX | LOCK_NB);
  std::FILE* file = ::fdopen(fd, mode);
  if (file == nullptr) {
    error.text = std::strerror(errno);
    ::close(fd);
    ::unlink(path.c_str());  // created just now by us
  }
  return file;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool OldEnough(const struct stat& info, std::chrono::seconds minimumAge) {
  const std::time_t now = std::time(nullptr);
  return info.st_mtime <= now && now - info.st_mtime >= minimumAge.count();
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

std::FILE* CreateNewFile(const std::filesystem::path& path, NewFileError& error) {
  return CreateNew(path, O_WRONLY, "wb", error);
}

std::FILE* CreateNewFileForUpdate(const std::filesystem::path& path, NewFileError& error) {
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

// Stays in the final file's folder so the later rename does not cross file systems. For
// "out/a.img", attempt 0 gives "out/.a.img.part" and attempt 2 gives "out/.a.img.2.part".
std::filesystem::path TemporaryPathFor(const std::filesystem::path& finalPath, int attempt) {
  std::string name = "." + finalPath.filename().string();
  if (attempt > 0) name += "." + std::to_string(attempt);
  return finalPath.parent_path() / (name + ".part");
}

std::string LastFileErrorText() { return std::strerror(errno); }

bool RemoveAbandonedFile(const std::filesystem::path& path, std::chrono::seconds minimumAge) {
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return false;
  if (!OldEnough(named, minimumAge)) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  bool removed = false;
  struct stat opened {};
  // Only while the lock is ours is no writer holding the file; the name must still be
  // the file that was looked at, and that file still old.
  if (::fstat(fd, &opened) == 0 && SameFile(opened, named) && OldEnough(opened, minimumAge) &&
      ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    struct stat again {};
    removed = ::lstat(path.c_str(), &again) == 0 && SameFile(again, opened) &&
              ::unlink(path.c_str()) == 0;
  }
  ::close(fd);
  return removed;
}

bool AppendToFile(const std::filesystem::path& path, std::string_view text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) return false;
  const ssize_t written = write(fd, text.data(), text.size());
  const bool closed = close(fd) == 0;
  return written == static_cast<ssize_t>(text.size()) && closed;
}
