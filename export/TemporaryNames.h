#pragma once
// The hidden temporary names an export writes its files under: how many are tried for
// one file, and the clearing of those left by exports that were killed.

#include <chrono>
#include <filesystem>

// Temporary names (TemporaryPathFor's attempts) tried in turn for one file before giving
// up: a name is passed over only when something already stands there, such as the file
// of another export writing the same recording into the same folder, or one left by an
// export that was killed.
constexpr int kTemporaryNameAttempts = 100;

// Removes from `folder` the temporary files of killed exports: names TemporaryPathFor
// gives to an export's files (MayBeExportFileName), each only when it is a regular file that no
// writer holds and that is at least kAbandonedFileAge old (RemoveAbandonedFile).
// Nothing else in the folder is touched. The number of files removed.
int RemoveAbandonedTemporaryFiles(const std::filesystem::path& folder);

// A temporary file this old that nobody holds was left by an export that is gone; a
// younger one may belong to an export that has created it and not yet taken its lock.
constexpr std::chrono::seconds kAbandonedFileAge{60};
