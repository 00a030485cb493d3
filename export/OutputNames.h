#pragma once
// The names of the files an export writes. A listed recording's name comes from the
// device library: it is checked here before any part of it becomes a file name, and
// it never leaves the output folder.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "device/RecordingCategory.h"
#include "export/ExportFormat.h"

// What a listed name (device bytes) gives the export: the recording's category (none:
// the export skips it), the name in UTF-8 as the files' stem, and why that stem is
// refused (empty: it is safe).
struct OutputName {
  std::optional<RecordingCategory> category;
  std::string utf8;
  std::string refusal;
};
OutputName OutputNameOf(const std::string& listedName);

// The final file of camera `camera` (0 front, 1 rear) for a recording whose name in
// UTF-8 is `utf8Name` (or a joined run's stem): "<folder>/<name>_F.avi" or
// "<folder>/<name>_R.avi", ".mp4" for the MP4 export; for the combined picture the one
// file of both cameras, "<folder>/<name>.mp4".
std::filesystem::path SavedFilePath(const std::filesystem::path& folder,
                                    const std::string& utf8Name, int camera,
                                    ExportFormat format = ExportFormat::Avi);

// Where what was read of a recording not saved whole is kept, so that no rule ever takes
// it for the recording: the file SavedFilePath names for the stem "<stem>-partial", or,
// from `number` 2 on (for when that name is taken), "<stem>-partial-<number>".
std::filesystem::path PartialFilePath(const std::filesystem::path& folder,
                                      const std::string& utf8Stem, int camera, ExportFormat format,
                                      int number = 1);

// Empty when `utf8Name` is safe to put into a file name in the output folder, else
// why not (a path separator, "." or "..", a control character, undecodable bytes, a
// character Windows refuses, a device name Windows reserves). The same on every
// system, so that an export copied to a Windows disk stays whole.
std::string CheckOutputName(const std::string& utf8Name);

// `utf8Name` with every small letter replaced by its capital as Windows file systems
// compare names: two names with the same key name one file there.
std::string WindowsFileNameKey(const std::string& utf8Name);

// The names one job has saved files for, by the key Windows compares them with: a later
// name that differs from an earlier one only in letter case would overwrite its files there.
class CaseTwins {
 public:
  // The earlier listed name taken that `listedName` is a case twin of, or nothing. The
  // same name again is no twin.
  std::optional<std::string> EarlierTwinOf(const std::string& listedName) const;
  // Notes `listedName` as saved (the first name of its key stays).
  void Take(const std::string& listedName);

 private:
  std::map<std::string, std::string> m_nameOfKey;
};

// Why a case twin of `earlierListedName` is refused, in the user's language.
std::string CaseTwinRefusal(const std::string& earlierListedName);

// Whether `fileName` (no folder) may be a file an export writes: its stem begins with a
// category letter and it ends in an export's extension (".avi", ".mp4"). Tells an
// export's own temporary files from anything else a folder holds.
bool MayBeExportFileName(const std::filesystem::path& fileName);
