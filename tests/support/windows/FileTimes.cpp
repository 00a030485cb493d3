/*
 * Turns a file's last write time into fractional milliseconds since 1970, or -1 when its
 * attributes can't be read.
 */
#include "tests/support/FileTimes.h"

#include <windows.h>

#include <cstdint>

namespace testsupport {

double ModifiedAtMilliseconds(const std::filesystem::path& file) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data)) return -1;
  // 100 ns units since 1601-01-01.
  const uint64_t ticks =
      (uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
  // Moves the origin from 1601 to 1970, so 116444736000010000 ticks give 1.0; earlier times come
  // out negative.
  return (static_cast<double>(ticks) - 116444736000000000.0) / 10000.0;
}

}  // namespace testsupport
