#pragma once
// The export dialog's logic without the dialog: which of the settings it offers go
// together, the line that says what will be written and whether the folder's disk has
// room for it, the checks made before anything is written, and the settings remembered
// from one export to the next. Window-free; app/ExportDialog.* shows it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "export/ExportRequest.h"

class CardFileInfo;

// Which choices may be changed, given the settings: the cameras only for MP4 (an AVI file
// holds one camera), the recorder's time and full size only in a combined picture.
struct ChoiceAvailability {
  bool cameras = true;
  bool timeText = true;
  bool fullSize = true;
};
ChoiceAvailability AvailableChoices(const ExportSettings& settings);

// The free bytes of the disk that holds `folder`, or nothing when it cannot be told.
using FreeSpaceQuery = std::function<std::optional<uint64_t>(const std::filesystem::path& folder)>;
// std::filesystem::space of the folder, or of its nearest existing parent while the
// folder is still to be made.
std::optional<uint64_t> FreeSpaceOf(const std::filesystem::path& folder);

// "1.5 GB", "230 MB", "12 KB": a size for the user, in units of 1024.
std::string SizeText(uint64_t bytes);

// What the dialog's summary line says.
struct ExportSummary {
  size_t count = 0;                   // the recordings that will be written
  size_t alreadySaved = 0;            // ticked, but left out as saved already
  uint64_t listedBytes = 0;           // the sum of the sizes the card lists
  std::optional<uint64_t> freeBytes;  // of the folder's disk
  bool shortOfSpace = false;          // the disk is known to hold less than listedBytes
  std::string text;                   // two lines, in the user's language
};
// `recordings` are those that will be written; `alreadySaved` more were ticked but are
// left out because the folder holds them already.
ExportSummary SummarizeExport(const std::vector<ListedRecording>& recordings,
                              const std::filesystem::path& folder, const FreeSpaceQuery& freeSpace,
                              size_t alreadySaved = 0);

// Checks that the folder is given with its full path, that no file stands where it or a
// folder above it would be, and that its disk has room for the recordings; nothing is
// made (the export job makes the folder). Returns the sentence that stops the export,
// or "" when it may start.
std::string PrepareExport(const std::vector<ListedRecording>& recordings,
                          const std::filesystem::path& folder, const FreeSpaceQuery& freeSpace);

// The recordings of `recordings` that the export of `settings` would not pass over as
// saved in its folder (SavedAmong, the folder read once, the card asked through `info`),
// in their order.
std::vector<ListedRecording> WithoutSaved(CardFileInfo& info,
                                          const std::vector<ListedRecording>& recordings,
                                          const ExportSettings& settings);

// The folder the folder picker opens at for the typed `folder`: the folder itself, or
// while it is still to be made its nearest existing parent; empty (the picker's own
// choice) for a path that is not absolute or of which nothing exists.
std::filesystem::path PickerStartFolder(const std::filesystem::path& folder);

// Where the settings are kept between runs of the program.
class ChoiceStore {
 public:
  virtual ~ChoiceStore() = default;
  virtual std::optional<std::string> Read(const std::string& key) const = 0;
  virtual void Write(const std::string& key, const std::string& value) = 0;
};

// The settings last saved in `store`; each one never saved, or unreadable, at its default
// (the folder: `defaultFolder`). The combined picture's time and size are kept whatever
// the format, so that a choice made for it waits while other files are written.
ExportSettings LoadSettings(const ChoiceStore& store, const std::filesystem::path& defaultFolder);
void SaveSettings(ChoiceStore& store, const ExportSettings& settings);
