#pragma once
// The names of the files an export writes. A listed recording's name comes from the
// device library: it is checked here before any part of it becomes a file name, and
// it never leaves the output folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// The stem of a clip of the recording or joined run `utf8Stem`: "<stem>-<from>-<to>", the
// range in seconds on the clock of the stem's first recording, with at least one decimal
// ("E20261215_083012-12.5-40.0"). Two dashes: never a recording's name, never a joined
// run's stem, so no rule ever takes a clip for the recordings it shows part of.
std::string ClipStem(const std::string& utf8Stem, int64_t fromMs, int64_t toMs);

// Empty when `utf8Name` is safe to put into a file name in the output folder, else
// why not (a path separator, "." or "..", a control character, undecodable bytes, a
// character Windows refuses, a device name Windows reserves), or why a file of that
// name could be taken for another's: the names an export makes put "-" (joined runs,
// partial files) or "_F" and "_R" (the cameras) after a recording's name, so a name
// holding "-" or ending in "_F" or "_R" in either case is refused. The same on every
// system, so that an export copied to a Windows disk stays whole.
std::string CheckOutputName(const std::string& utf8Name);

// `utf8Name` with every small letter replaced by its capital as Windows file systems
// compare names: two names with the same key name one file there.
std::string WindowsFileNameKey(const std::string& utf8Name);

// The names of the final files SavedFilePath gives `stem` in `format`: "<stem>_F<ext>" and
// "<stem>_R<ext>", or the one "<stem>.mp4" of the combined picture.
std::vector<std::string> FinalFileNames(const std::string& utf8Stem, ExportFormat format);

// A final file's name read back: its stem and camera (0 for the combined picture's one
// file), or nothing when `fileName` is no final file name of `format`.
struct FinalFileName {
  std::string stem;
  int camera = 0;
};
std::optional<FinalFileName> ReadFinalFileName(const std::string& fileName, ExportFormat format);

// The first and last recordings' names in a joined run's stem, "FIRST-LAST" (one dash,
// so never a partial file's "-partial" stem), or nothing.
std::optional<std::pair<std::string, std::string>> ReadJoinedStem(const std::string& stem);

// Why a recording is refused whose file would be `twinUtf8Name`, already in the output
// folder, but for letter case; in the user's language.
std::string CaseTwinRefusal(const std::string& twinUtf8Name);

// Whether `fileName` (no folder) may be a file an export writes: its stem begins with a
// category letter and it ends in an export's extension (".avi", ".mp4", a still's ".png"). Tells an
// export's own temporary files from anything else a folder holds.
bool MayBeExportFileName(const std::filesystem::path& fileName);

// Stills: one camera's picture of a moment, or both cameras' in a combined layout.
enum class StillView { Front, Rear, Pip, Side };
constexpr const char* kStillExtension = ".png";

// The file of the still of `view` that recording `utf8Name` shows `atMs` milliseconds
// after its opening frame: "<name>_<view>_<HHMMSS.mmm>.png", the recorder's time of that
// moment when the name holds one (E20261215_083012_F_083040.250.png), else
// "<name>_<view>_+<seconds.mmm>.png" (E0001_F_+28.250.png); view F, R, pip or side. Its
// extension and its last two parts keep it from ever being taken for a recording's,
// joined run's or partial file, or for a still of another recording or moment.
std::filesystem::path StillFilePath(const std::filesystem::path& folder,
                                    const std::string& utf8Name, StillView view, int64_t atMs);
