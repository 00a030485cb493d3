#pragma once
// The export job: converts a list of recordings, one after another, into front and
// rear AVI files, reporting progress between recordings. Free of any window toolkit;
// the progress dialog and kolvex-cli both run it on a worker thread.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CAVIWriter;
class CRuvLib;
class VFileSystem;

// Receives the job's progress. Called on the job's thread. Shows nothing by itself:
// a caller that wants no progress passes one of these.
class ExportProgress {
 public:
  virtual ~ExportProgress() = default;
  virtual void SetTotalRange(int /*maximum*/) {}  // total bar 0..maximum
  virtual void SetTotalPos(int /*position*/) {}
  virtual void SetCycleRange(int /*maximum*/) {}  // three-step cycle bar 0..maximum
  virtual void SetCyclePos(int /*position*/) {}
};

enum class RecordingOutcome {
  Saved,         // every file of the recording was written and closed without error
  Incomplete,    // the files are kept but do not hold it whole: frames of an impossible
                 // size were left out, or a file reached the 4 GiB the AVI sizes
                 // describe and the recording was stopped there
  Skipped,       // the name has no category letter: nothing asked, nothing written
  RefusedName,   // the name would put a file outside the output folder, is no file
                 // name on Windows, or differs from an earlier name of the job only
                 // in letter case
  Failed,        // a file could not be created or written (disk full, ...), or the
                 // library stopped delivering anything
  CutShort,      // the card was gone when playback ended; the files are not kept
  Cancelled,     // the job was cancelled during this recording; the files are not kept
};

struct RecordingResult {
  std::string name;                          // as listed (device bytes)
  RecordingOutcome outcome = RecordingOutcome::Failed;
  std::vector<std::filesystem::path> files;  // files written under their final names
  std::string detail;                        // why it is not Saved, for the user
};

struct ExportReport {
  std::vector<RecordingResult> recordings;       // the recordings the job took in hand
  bool cancelled = false;                        // the job stopped on Cancel before its end
  bool AllSaved() const;                         // every recording Saved
};

// The words for an outcome in messages ("saved", "cut short", ...), in the user's language.
std::string OutcomeText(RecordingOutcome outcome);

class ExportJob {
 public:
  // Makes the output file of one writer; the writer owns it. Tests hand in files that
  // fail like a full disk.
  using FileFactory = std::function<std::unique_ptr<VFileSystem>()>;

  // Without a factory the writers write plain files.
  ExportJob(CRuvLib& lib, std::filesystem::path outputFolder, FileFactory makeFile = {});
  ~ExportJob();
  ExportJob(const ExportJob&) = delete;
  ExportJob& operator=(const ExportJob&) = delete;

  // Runs the whole job on the calling thread; `names` are the listed names (device bytes).
  // Creates the output folder (one level) when it is missing, converts the names in
  // order and moves the progress between recordings. A name that differs from an
  // earlier one only in letter case is refused (RefusedName), on every system. Not to be run twice at once.
  ExportReport Run(const std::vector<std::string>& names, ExportProgress& progress);

  // Asks a running (or the next) Run to stop: the recording in hand is abandoned before
  // its next frame and its files are removed; no further recording is started. Any
  // thread; the job stays cancelled.
  void Cancel() { m_cancel.store(true); }

 private:
  CRuvLib& m_lib;
  std::filesystem::path m_outputFolder;
  // Front (0) and rear (1) writer, kept for the job's whole life: their key-frame
  // counters run on from one recording to the next. Large, so on the free store.
  std::unique_ptr<CAVIWriter> m_writers[2];
  // Set by Cancel (any thread), read by Run and the conversion between frames.
  std::atomic<bool> m_cancel{false};
};
