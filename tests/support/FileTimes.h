#pragma once
// A file's modification time as the system keeps it, to the millisecond: the standard
// library's file clock has an epoch of its own, and MinGW's reads whole seconds only.

#include <filesystem>

namespace testsupport {

// Milliseconds since 1970-01-01 00:00:00 UTC; -1 when the file cannot be asked.
double ModifiedAtMilliseconds(const std::filesystem::path& file);

}  // namespace testsupport
