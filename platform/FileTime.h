#pragma once
// A file's modification time, set to a moment of the caller's choosing (an exported
// recording's file carries the time it was filmed).

#include <cstdint>
#include <filesystem>
#include <string>

// Sets the modification time of the file at `path` to `utcSeconds` (seconds since
// 1970-01-01 00:00:00 UTC); its other times stay. A symbolic link at `path` is not
// followed. False with `error` when the system refuses.
bool SetModificationTime(const std::filesystem::path& path, int64_t utcSeconds, std::string& error);
// The same to the millisecond (a still's file carries the moment it shows).
bool SetModificationTimeMilliseconds(const std::filesystem::path& path, int64_t utcMilliseconds,
                                     std::string& error);
