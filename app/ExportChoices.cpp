/*
 * Turns the export dialog's choices into settings, texts and checks, and keeps them between runs
 * in a store of string keys. Stored values become ExportSettings on loading and are written back
 * under the same keys on saving. The free space is measured on the nearest part of the target path
 * that exists, because the folder itself may not be there yet. The summary shown to the user and
 * the check before an export share one calculation, so both judge the room by the same numbers.
 */
#include "app/ExportChoices.h"

#include <system_error>

#include "core/FolderErrorText.h"
#include "export/FolderListing.h"
#include "export/SavedRecording.h"
#include "i18n/Translate.h"
#include "platform/Folders.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kFormatKey = "Export/Format";
constexpr const char* kJoinKey = "Export/Join";
constexpr const char* kCamerasKey = "Export/Cameras";
constexpr const char* kTimeTextKey = "Export/TimeText";
constexpr const char* kFullSizeKey = "Export/FullSize";
constexpr const char* kFolderKey = "Export/Folder";
constexpr const char* kSkipSavedKey = "Export/SkipSaved";

// Only the exact texts "1" and "0" count. A missing key or any other text gives nullopt, so the
// caller's value_or keeps the default it already has.
std::optional<bool> ReadFlag(const ChoiceStore& store, const char* key) {
  const std::optional<std::string> value = store.Read(key);
  if (value == "1") return true;
  if (value == "0") return false;
  return std::nullopt;
}

}  // namespace

// Both MP4 formats offer the cameras choice, while the time text and full size apply only to the
// combined picture. For plain Mp4 that gives cameras true and the other two false.
ChoiceAvailability AvailableChoices(const ExportSettings& settings) {
  ChoiceAvailability available;
  available.cameras = settings.format != ExportFormat::Avi;
  available.timeText = settings.format == ExportFormat::CombinedMp4;
  available.fullSize = available.timeText;
  return available;
}

namespace {

// The nearest part of `folder` that exists: the folder may be made only at the export.
fs::path NearestExisting(const fs::path& folder) {
  std::error_code error;
  fs::path where = folder;
  // The error_code overload reports an unreadable path as not existing instead of throwing, so the
  // climb goes on to its parent. A relative path with no existing part ends up empty.
  while (!where.empty() && !fs::exists(where, error)) {
    const fs::path parent = where.parent_path();
    // A root is its own parent, so without this stop a missing drive would loop forever. The
    // returned path may therefore not exist, and callers have to check it.
    if (parent == where) break;
    where = parent;
  }
  return where;
}

}  // namespace

std::optional<uint64_t> FreeSpaceOf(const fs::path& folder) {
  std::error_code error;
  const fs::path where = NearestExisting(folder);
  if (where.empty()) return std::nullopt;
  const fs::space_info space = fs::space(where, error);
  // The library sets the value to -1 where it cannot tell the space; taken as a number, that would
  // look like an enormous free disk.
  if (error || space.available == static_cast<uintmax_t>(-1)) return std::nullopt;
  return static_cast<uint64_t>(space.available);
}

// Units are powers of 1024 and the unit is picked before rounding: 1610612736 bytes give "1.5 GB",
// 1048575 bytes still give "1024 KB", and 500 bytes give "0 KB".
std::string SizeText(uint64_t bytes) {
  constexpr uint64_t kKiB = 1024, kMiB = kKiB * 1024, kGiB = kMiB * 1024;
  if (bytes >= kGiB) return Format("%.1f GB", static_cast<double>(bytes) / kGiB);
  if (bytes >= kMiB) return Format("%.0f MB", static_cast<double>(bytes) / kMiB);
  return Format("%.0f KB", static_cast<double>(bytes) / kKiB);
}

// `recordings` holds only what is still to be exported; `alreadySaved` counts those left out
// beforehand and adds nothing to the bytes.
ExportSummary SummarizeExport(const std::vector<ListedRecording>& recordings,
                              const fs::path& folder, const FreeSpaceQuery& freeSpace,
                              size_t alreadySaved) {
  ExportSummary summary;
  summary.count = recordings.size();
  summary.alreadySaved = alreadySaved;
  for (const ListedRecording& r : recordings) summary.listedBytes += r.bytes;
  if (!folder.empty() && freeSpace) summary.freeBytes = freeSpace(folder);
  // Unknown free space is not counted as short, and a disk with exactly the listed bytes free is
  // enough.
  summary.shortOfSpace = summary.freeBytes && *summary.freeBytes < summary.listedBytes;
  const std::string listed = SizeText(summary.listedBytes);
  if (summary.count == 0 && alreadySaved > 0) {
    summary.text = Format(Translate("All %zu ticked recording(s) are saved in this folder already: "
                                    "nothing to export."),
                          alreadySaved);
  } else if (alreadySaved > 0) {
    summary.text = Format(Translate("%zu recording(s), %s as the card lists them (%zu saved "
                                    "already are left out)."),
                          summary.count, listed.c_str(), alreadySaved);
  } else {
    summary.text = Format(Translate("%zu recording(s), %s as the card lists them."), summary.count,
                          listed.c_str());
  }
  summary.text += "\n";
  if (!summary.freeBytes) {
    summary.text += Translate("The free space on the folder's disk is not known.");
  } else if (summary.shortOfSpace) {
    summary.text += Format(Translate("The folder's disk has only %s free: not enough room."),
                           SizeText(*summary.freeBytes).c_str());
  } else {
    summary.text +=
        Format(Translate("Free on the folder's disk: %s."), SizeText(*summary.freeBytes).c_str());
  }
  return summary;
}

// Returns the text of the first obstacle found, or an empty string when the export may start. It
// creates nothing on the disk.
std::string PrepareExport(const std::vector<ListedRecording>& recordings, const fs::path& folder,
                          const FreeSpaceQuery& freeSpace) {
  if (folder.empty() || !folder.is_absolute()) {
    return Translate("Choose the folder to export into, with its full path.");
  }
  // The room first (on the nearest existing part of the path): a disk too small gets
  // not even the folder.
  const ExportSummary summary = SummarizeExport(recordings, folder, freeSpace);
  // shortOfSpace is set only when freeBytes holds a value, which is what allows the dereference
  // below.
  if (summary.shortOfSpace) {
    return Format(Translate("The recordings take %s, but the folder's disk has only %s free. "
                            "Make room on it or choose another folder."),
                  SizeText(summary.listedBytes).c_str(), SizeText(*summary.freeBytes).c_str());
  }
  // A file where the path needs a folder: the export could make none.
  const fs::path existing = NearestExisting(folder);
  std::error_code error;
  // For "/home/u/a.txt/out" with a.txt a file, the climb stops at a.txt, which exists but is no
  // directory. Existence is asked again because the climb can also end at a missing root.
  if (!existing.empty() && fs::exists(existing, error) && !fs::is_directory(existing, error)) {
    FolderError blocked;
    blocked.kind = FolderError::Kind::NotAFolder;
    blocked.where = existing;
    return FolderErrorText(folder, blocked);
  }
  return std::string();
}

// Climbs until it meets a real directory, passing over files as well as missing parts. A relative
// or empty path, or one whose root is missing, gives an empty path.
fs::path PickerStartFolder(const fs::path& folder) {
  if (!folder.is_absolute()) return fs::path();
  std::error_code error;
  fs::path where = folder;
  while (!fs::is_directory(where, error)) {
    const fs::path parent = where.parent_path();
    if (parent == where || parent.empty()) return fs::path();
    where = parent;
  }
  // "C:\VarevOzi\" and "/home/u/out/" name the folder without their last separator.
  if (!where.has_filename() && where.has_relative_path()) where = where.parent_path();
  return where;
}

// Keeps the order of `recordings`; the flags from SavedAmong are matched to them by index.
std::vector<ListedRecording> WithoutSaved(CardFileInfo& info,
                                          const std::vector<ListedRecording>& recordings,
                                          const ExportSettings& settings) {
  const std::vector<bool> saved =
      SavedAmong(info, FolderListing::Read(settings.folder), recordings, settings);
  std::vector<ListedRecording> rest;
  for (size_t i = 0; i < recordings.size(); ++i) {
    if (!saved[i]) rest.push_back(recordings[i]);
  }
  return rest;
}

// The keys hold what earlier versions of the dialog wrote: "Export/Format" the container
// (avi, mp4) and "Export/Cameras" separate, corner or side, which makes an MP4 a
// combined picture.
ExportSettings LoadSettings(const ChoiceStore& store, const fs::path& defaultFolder) {
  ExportSettings settings;
  settings.folder = defaultFolder;
  const std::optional<std::string> cameras = store.Read(kCamerasKey);
  if (cameras == "side") settings.combined.layout = PictureLayout::Side;
  // Any other stored format, or none, leaves the default format in place, whatever the cameras key
  // says.
  if (store.Read(kFormatKey) == "mp4") {
    const bool combined = cameras == "corner" || cameras == "side";
    settings.format = combined ? ExportFormat::CombinedMp4 : ExportFormat::Mp4;
  }
  settings.join = ReadFlag(store, kJoinKey).value_or(settings.join);
  settings.combined.timeText = ReadFlag(store, kTimeTextKey).value_or(settings.combined.timeText);
  settings.combined.fullSize = ReadFlag(store, kFullSizeKey).value_or(settings.combined.fullSize);
  settings.skipSaved = ReadFlag(store, kSkipSavedKey).value_or(settings.skipSaved);
  const std::optional<std::string> folder = store.Read(kFolderKey);
  // Read as UTF-8 to match the u8string that SaveSettings writes. An empty stored folder does not
  // replace the default.
  if (folder && !folder->empty()) settings.folder = fs::u8path(*folder);
  return settings;
}

// Three formats go into two keys: CombinedMp4 is stored as "mp4" with "corner" or "side", plain
// Mp4 as "mp4" with "separate". The layout is thus kept only for a combined export, whereas the
// time text and full size flags are written for every format.
void SaveSettings(ChoiceStore& store, const ExportSettings& settings) {
  const bool combined = settings.format == ExportFormat::CombinedMp4;
  store.Write(kFormatKey, settings.format == ExportFormat::Avi ? "avi" : "mp4");
  store.Write(kJoinKey, settings.join ? "1" : "0");
  const char* cameras = !combined                                        ? "separate"
                        : settings.combined.layout == PictureLayout::Pip ? "corner"
                                                                         : "side";
  store.Write(kCamerasKey, cameras);
  store.Write(kTimeTextKey, settings.combined.timeText ? "1" : "0");
  store.Write(kFullSizeKey, settings.combined.fullSize ? "1" : "0");
  store.Write(kFolderKey, settings.folder.u8string());
  store.Write(kSkipSavedKey, settings.skipSaved ? "1" : "0");
}
