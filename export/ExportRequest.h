#pragma once
// What an export is asked to do: the recordings, as the card's list gives them, and
// everything a user chooses about the files. The window, kolvex-cli export and
// kolvex-cli watch each fill one and hand it to ExportJob.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "device/RecordingCategory.h"
#include "export/ExportFormat.h"

// A chosen recording with what the card's list says of it.
struct ListedRecording {
  std::string name;                           // as listed (device bytes)
  int32_t seconds = 0;                        // length as listed
  uint64_t bytes = 0;                         // size as listed
  std::string shownName;                      // the name in UTF-8, for messages
  std::optional<RecordingCategory> category;  // the list it was taken from
};

// Recordings known by their listed names only (the listing's other fields derived or 0).
std::vector<ListedRecording> ListedByName(const std::vector<std::string>& names);

// How the job makes a missing output folder.
enum class FolderMaking {
  WithParents,  // the folder and every missing folder above it
  OneLevel,     // the last folder only, as the recorder tool does (the window's AVI変換)
};

enum class PictureLayout { Pip, Side };

// The time is drawn unless the user turns it off: a combined video is made to show a
// drive to someone else (an insurer, the police), who needs to see when each moment
// happened, and the recorder's own pictures carry no visible time of their own.
constexpr bool kTimeTextByDefault = true;

// The combined picture's choices.
struct CombinedExportSettings {
  PictureLayout layout = PictureLayout::Pip;  // the rear in a corner, or side by side
  // The recorder's time (from each recording's name) drawn in a corner.
  bool timeText = kTimeTextByDefault;
  // The cameras at their own size, not fitted within what every player decodes.
  bool fullSize = false;
};

// A part of what an export writes, in milliseconds on the export's clock: a recording's
// own (0 at its opening frame), or, when joining, its run's (the drive's, across its
// recordings). The clip shows the frame shown at `fromMs` first and ends before `toMs`.
struct ExportRange {
  int64_t fromMs = 0;
  int64_t toMs = 0;
};

// Everything a user chooses about an export.
struct ExportSettings {
  ExportFormat format = ExportFormat::Avi;
  bool join = false;                // recordings that follow each other into one file per camera
  CombinedExportSettings combined;  // for ExportFormat::CombinedMp4
  // Recordings whose files (or, when joining, a joined file) are in the folder already
  // are passed over.
  bool skipSaved = false;
  std::filesystem::path folder;
  FolderMaking folderMaking = FolderMaking::WithParents;
  // Only this part, not the whole recording (or run).
  std::optional<ExportRange> range;
};

struct ExportRequest {
  std::vector<ListedRecording> recordings;  // in the order chosen
  ExportSettings settings;
};
