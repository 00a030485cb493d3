#pragma once
// What an export reports, whatever it writes: each recording's outcome, the files it
// left and why it is not saved, and the progress it moves as it goes. The window's
// progress dialog and kolvex-cli read these; the job fills them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "export/ExportRequest.h"
#include "platform/Folders.h"

// Receives the job's progress. Called on the job's thread. Shows nothing by itself:
// a caller that wants no progress passes one of these.
class ExportProgress {
 public:
  virtual ~ExportProgress() = default;
  // The recordings the job is about to export, in its order (the total bar's position i
  // is the recording at i), and those it passes over as saved already. Called once,
  // before the first recording.
  virtual void StartJob(const std::vector<ListedRecording>& /*exportOrder*/,
                        const std::vector<ListedRecording>& /*alreadySaved*/) {}
  virtual void SetTotalRange(int /*maximum*/) {}  // total bar 0..maximum
  virtual void SetTotalPos(int /*position*/) {}
  virtual void SetCycleRange(int /*maximum*/) {}  // three-step cycle bar 0..maximum
  virtual void SetCyclePos(int /*position*/) {}
  // The bytes the device has delivered so far of the recording at the total bar's
  // position, of the `listed` bytes the card's list gives it (0 when not known). Told
  // every few hundred KiB while a recording is read, and once at its end.
  virtual void SetRecordingBytes(uint64_t /*read*/, uint64_t /*listed*/) {}
};

enum class RecordingOutcome {
  Saved,        // every file of the recording was written and closed without error
  Incomplete,   // the files are kept but do not hold it whole: frames of an impossible
                // size were left out, or a file reached the 4 GiB the AVI sizes
                // describe and the recording was stopped there
  Skipped,      // the name has no category letter: nothing asked, nothing written
  RefusedName,  // the name would put a file outside the output folder, is no file
                // name on Windows, could be taken for another recording's files, is
                // listed twice, or its file differs from a name of the folder only in
                // letter case
  Failed,       // a file could not be created or written (disk full, ...), or the
                // library stopped delivering anything
  CutShort,     // not saved whole: playback ended early (the card gone, the library
                // ending it before every camera delivered the frames the card lists,
                // or stopping to deliver); what was read is kept under a partial name
  Cancelled,    // the job was cancelled during this recording; the files are not kept
};

struct RecordingResult {
  std::string name;  // as listed (device bytes)
  RecordingOutcome outcome = RecordingOutcome::Failed;
  std::vector<std::filesystem::path> files;  // files written under their final names
  std::string detail;                        // why it is not Saved, for the user
  // What was read of a recording cut short, under partial names (PartialFilePath): never
  // the recording, never counted or listed as saved.
  std::vector<std::filesystem::path> partialFiles;
  ListedRecording recording;  // as the request gave it
  // What the user should know of files kept whole: where an AVI clip begins (its key
  // frame's lead-in), in the user's language; empty when nothing.
  std::string note;
};

struct ExportReport {
  // Passed over as saved already (when the settings ask), in the request's order.
  std::vector<ListedRecording> alreadySaved;
  // The recordings to export after those, in the job's order: their results come first
  // in `recordings`; the ones after the last result were not started.
  std::vector<ListedRecording> planned;
  size_t runs = 0;  // the runs the plan made of them: fewer when recordings were joined
  std::vector<RecordingResult> recordings;  // the recordings the job took in hand
  bool cancelled = false;                   // the job stopped on Cancel before its end
  // Why the output folder could not be made; the job then took nothing in hand.
  std::optional<FolderError> folderError;
  // Why the job started no further recording, its folder check having failed (empty when
  // it did not stop so): the recordings after the last result were not started.
  std::string stoppedBecause;
  bool AllSaved() const;  // every recording Saved, and the folder made
  size_t SavedCount() const;
  size_t NotStarted() const { return planned.size() - recordings.size(); }
};

// The words for an outcome in messages ("saved", "cut short", ...), in the user's language.
std::string OutcomeText(RecordingOutcome outcome);

// Appends `more` to a result's detail, "; " between the parts.
void AppendDetail(std::string& detail, const std::string& more);
