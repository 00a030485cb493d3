/*
 * Asks stat for a file's modification time and joins its seconds and nanoseconds into one
 * millisecond value.
 */
#include "tests/support/FileTimes.h"

#include <sys/stat.h>

namespace testsupport {

double ModifiedAtMilliseconds(const std::filesystem::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return -1;
  return static_cast<double>(status.st_mtim.tv_sec) * 1000.0 + status.st_mtim.tv_nsec / 1.0e6;
}

}  // namespace testsupport
