#pragma once
// Whether a recording is already saved in the output folder, in its own files or in a
// joined file. A final file comes into being only by the rename after a whole, successful
// write, so its presence means that camera's part of the recording was saved. The export
// job passes over saved recordings with it when asked, and the window's export dialog
// counts them.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "export/CardFileInfo.h"
#include "export/ExportFormat.h"
#include "export/ExportRequest.h"
#include "export/FolderListing.h"

class CRuvLib;

// True when the folder, as `listing` read it, lists as regular files the final files of
// every camera that the card says has video in the recording `name` (the listed name,
// device bytes), under exactly their names: the front file alone for a recording
// without rear video. False when the card does not describe the recording or gives it
// no video at all, or when the export would skip or refuse it (its name, or a file of
// the folder that differs from one of its files only in letter case: CaseTwinInFolder),
// so that the export reports those recordings rather than passing them over in silence.
bool IsRecordingSaved(CRuvLib& lib, const FolderListing& listing, const std::string& name,
                      ExportFormat format = ExportFormat::Avi);

// The same with the card's file information asked through `info`, so that an export that
// goes on to read the recording asks the card once.
bool IsRecordingSaved(CardFileInfo& info, const FolderListing& listing, const std::string& name,
                      ExportFormat format = ExportFormat::Avi);

// The same for a folder read for this one check.
bool IsRecordingSaved(CRuvLib& lib, const std::filesystem::path& folder, const std::string& name,
                      ExportFormat format = ExportFormat::Avi);

// True when the folder lists as regular files, under exactly their names, the final files
// of the clip whose stem is `clipStem` (ClipStem) for every camera in `filmed` (the one
// file of both cameras for the combined picture): a clip of the same range was exported
// before. A recording's own files or a joined file never count for a clip, nor a clip for
// the recording.
bool IsClipSaved(const FolderListing& listing, const std::string& clipStem,
                 const std::array<bool, 2>& filmed, ExportFormat format);

// The name in `listing` that Windows would take for one of the final files of `utf8Stem`
// in `format` although its bytes differ, or nothing. Writing beside it would give a
// folder that a Windows disk cannot hold, and on a disk that ignores letter case it would
// overwrite that file.
std::optional<std::string> CaseTwinInFolder(const FolderListing& listing,
                                            const std::string& utf8Stem, ExportFormat format);

// The indexes of the names of `names` that occur more than once. The device library finds
// a recording by its name, so it serves the first of them for each: such a name never
// counts as saved, and the export refuses every occurrence after the first.
std::vector<bool> ListedMoreThanOnce(const std::vector<std::string>& names);

// The joined files of one format in an output folder's listing: a joined file's stem is
// "FIRST-LAST", the names of the first and last recordings of its run, each written as
// the recorder writes names, and nothing more; only regular files count.
class JoinedFiles {
 public:
  JoinedFiles(const FolderListing& listing, ExportFormat format);

  // True when a joined file holds the recording `name` (listed, device bytes): its
  // name is written as the recorder writes names, and the folder holds a run of its
  // category whose first and last names' times enclose its own, with the final file of
  // every camera that the card says has video in the recording (the one file of both
  // cameras for the combined picture). A run holds every recording of its category
  // that lies between its ends, since a recording that does not follow the one before
  // it starts a run of its own.
  bool Hold(CardFileInfo& info, const std::string& name) const;

 private:
  // The recordings a joined file's name says it holds.
  struct Span {
    char category = 0;
    int64_t first = 0;  // the start times of the first and last recordings
    int64_t last = 0;
    bool operator==(const Span& o) const {
      return category == o.category && first == o.first && last == o.last;
    }
  };
  struct Run {
    Span span;
    // A final file of the front and of the rear camera is there; for the combined
    // picture the first stands for the one file.
    bool cameras[2] = {false, false};
  };
  static std::optional<Span> SpanOfStem(const std::string& stem);

  std::vector<Run> m_runs;
  ExportFormat m_format;
};

// For each of `recordings`, whether `listing` holds it saved in `settings`' format: its
// own files (IsRecordingSaved) or, when joining, a joined file (JoinedFiles). A name
// listed twice never counts as saved: the export refuses the second and so tells of the
// card's fault. The card's file information is asked through `info`, once per recording.
std::vector<bool> SavedAmong(CardFileInfo& info, const FolderListing& listing,
                             const std::vector<ListedRecording>& recordings,
                             const ExportSettings& settings);
std::vector<bool> SavedAmong(CRuvLib& lib, const FolderListing& listing,
                             const std::vector<ListedRecording>& recordings,
                             const ExportSettings& settings);
