#include "platform/FileTime.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

bool SetModificationTime(const std::filesystem::path& path, int64_t utcSeconds,
                         std::string& error) {
  return SetModificationTimeMilliseconds(path, utcSeconds * 1000, error);
}

bool SetModificationTimeMilliseconds(const std::filesystem::path& path, int64_t utcMilliseconds,
                                     std::string& error) {
  // Rounded down, before 1970 too.
  int64_t seconds = utcMilliseconds / 1000;
  int64_t milliseconds = utcMilliseconds % 1000;
  if (milliseconds < 0) {
    milliseconds += 1000;
    --seconds;
  }
  struct timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;  // the access time stays
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = static_cast<long>(milliseconds * 1000000);
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}
