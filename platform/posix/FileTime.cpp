#include "platform/FileTime.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

bool SetModificationTime(const std::filesystem::path& path, int64_t utcSeconds,
                         std::string& error) {
  struct timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;  // the access time stays
  times[1].tv_sec = static_cast<time_t>(utcSeconds);
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}
