#pragma once
// Making a folder with every missing folder above it, and saying why it cannot be made
// from the system's own error (errno on POSIX, GetLastError on Windows), never from a
// C library's mapping of one into the other. Which file system holds a folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

struct FolderError {
  enum class Kind {
    None,
    PathNotFound,  // `where` does not exist and cannot be made: a drive, or a link to nowhere
    NotAFolder,    // `where` is a file, not a folder
    AccessDenied,  // no right to make a folder in `where`
    Other,         // `systemText` says why
  };
  Kind kind = Kind::None;
  std::filesystem::path where;  // the part of the path the failure is about
  std::string systemText;       // the system's own message for the error
};

// Creates `folder` and every missing folder above it; true when it is a folder
// afterwards, whether made now or there before. On failure `error` says why.
bool MakeFolders(const std::filesystem::path& folder, FolderError& error);

// The file system (mounted disk, volume) that holds `folder`: two folders on the same one
// give the same value, a folder whose disk was unmounted under it another. Empty when
// `folder` is not a folder, or cannot be reached.
std::optional<uint64_t> FolderFileSystem(const std::filesystem::path& folder);
