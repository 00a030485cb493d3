#pragma once
// The export job: converts a list of recordings, one after another, into front and
// rear AVI files, reporting progress between recordings. Free of any window toolkit;
// the progress dialog and kolvex-cli both run it on a worker thread.

#include <filesystem>
#include <string>
#include <vector>

class CRuvLib;

// Receives the job's progress. Called on the job's thread.
class ExportProgress {
 public:
  virtual ~ExportProgress() = default;
  virtual void SetTotalRange(int maximum) = 0;  // total bar 0..maximum
  virtual void SetTotalPos(int position) = 0;
  virtual void SetCycleRange(int maximum) = 0;  // three-step cycle bar 0..maximum
  virtual void SetCyclePos(int position) = 0;
};

enum class RecordingOutcome {
  Saved,         // every file of the recording was written and closed without error
  Skipped,       // the name has no category letter: nothing asked, nothing written
  RefusedName,   // the name would put a file outside the output folder
  Failed,        // a file could not be created or written (disk full, ...)
  CutShort,      // playback ended early (card pulled); the files are not kept
};

struct RecordingResult {
  std::string name;                          // as listed (device bytes)
  RecordingOutcome outcome = RecordingOutcome::Failed;
  std::vector<std::filesystem::path> files;  // files written under their final names
  std::string detail;                        // why it failed, for the user
};

struct ExportReport {
  std::vector<RecordingResult> recordings;
  bool AllSaved() const;
  std::vector<std::string> FailedNames() const;  // every name not Saved, in job order
};

class ExportJob {
 public:
  ExportJob(CRuvLib& lib, std::filesystem::path outputFolder);
  // Runs the whole job on the calling thread; `names` are the listed names (device bytes).
  ExportReport Run(const std::vector<std::string>& names, ExportProgress& progress);

 private:
  CRuvLib& m_lib;
  std::filesystem::path m_outputFolder;
};
