#pragma once
// Output files that reach their final name whole: written under a temporary name that
// was created new (never an existing file, folder or link), forced to the disk, then
// renamed over the final name in one step.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Why a new file could not be created.
struct NewFileError {
  std::string text;        // the system's own words
  bool nameTaken = false;  // something already stood at the name
};

// Creates `path` as a new, empty file open for binary writing. Fails when anything at
// all exists there; a symbolic link is never followed. The open file is held against
// RemoveAbandonedFile for as long as it stays open (POSIX: an flock taken right after
// the create; Windows: the handle shares no deletion). On Windows the file is hidden
// until it is renamed into place. Null on failure, `error` then says why.
std::FILE* CreateNewFile(const std::filesystem::path& path, NewFileError& error);

// The system's own words for why the last file call of this thread failed: the
// text of errno on POSIX, of GetLastError() on Windows (whose C library would map most
// failures to a bare "I/O error").
std::string LastFileErrorText();

// As CreateNewFile, but open for reading back as well as writing ("w+b"), for writers
// that reread what they wrote (the MP4 writer moves its index to the front).
std::FILE* CreateNewFileForUpdate(const std::filesystem::path& path, NewFileError& error);

// Moves `file`'s position to `offset` bytes from its start; 64-bit offsets on every
// system. False on an error.
bool SeekFile(std::FILE* file, uint64_t offset);

// Forces what was written to `file` (already flushed from stdio) onto the disk.
bool SyncToDisk(std::FILE* file);

// Asks the system to start writing to the disk what `file` has handed it so far, and
// returns without waiting for it. A long export then reaches the disk while it is
// still being read from the card, instead of all in SyncToDisk at the end: Linux
// otherwise holds a tenth of the memory in dirty pages before it writes any. Windows'
// cache manager writes behind on its own, so there it does nothing. Only speed depends
// on it; SyncToDisk still decides whether the file is on the disk.
void StartWritingToDisk(std::FILE* file);

// Renames `from` over `to` in one step, replacing a file there, and makes the rename
// itself durable where the system allows. False with `error` on failure.
bool MoveIntoPlace(const std::filesystem::path& from, const std::filesystem::path& to,
                   std::string& error);

// Renames `from` to `to` only while nothing stands at `to`: a file, folder or link
// there stays as it is and the call fails. Durable as MoveIntoPlace. False with `error`
// on failure.
bool MoveToNewName(const std::filesystem::path& from, const std::filesystem::path& to,
                   std::string& error);

// The temporary name a file bound for `finalPath` is written under, in the same
// folder: attempt 0 is the usual name, later attempts give other names for when that
// one is taken. Hidden from a plain folder listing (a leading dot on POSIX; on Windows
// the file carries the hidden attribute instead).
std::filesystem::path TemporaryPathFor(const std::filesystem::path& finalPath, int attempt);

// The final file name whose temporary name (by TemporaryPathFor, any attempt) is
// `fileName`, a name without folder; nothing for any other name. A number before
// ".part" is taken for the attempt's.
std::optional<std::filesystem::path> FinalNameOfTemporary(const std::filesystem::path& fileName);

// Removes `path` when it is a file a writer left behind: a regular file (never a link,
// a folder or anything else) that no open file of CreateNewFile holds, in this process
// or another, and that was last written at least `minimumAge` ago. The age keeps a
// file just created by another process, not yet held, from being taken. True when it
// was removed; anything else stays as it is.
bool RemoveAbandonedFile(const std::filesystem::path& path, std::chrono::seconds minimumAge);

// Appends `text` to the file at `path`, creating it when missing: for logs, whose lines
// each writer adds in one write. False on an error.
bool AppendToFile(const std::filesystem::path& path, std::string_view text);
