#pragma once
// What kolvex-cli export and watch share: the chosen recordings, the rule that passes
// over recordings already saved, the export job run on a thread of its own that a stop
// request cancels, and the progress line and summary on the terminal.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "core/FolderErrorText.h"
#include "export/ExportFormat.h"
#include "export/ExportJob.h"
#include "export/ExportReport.h"
#include "export/ExportSinks.h"

class CRuvLib;
struct RecordingListing;
struct RecordingRow;

// Recordings chosen for an export, in export order.
struct Selection {
  std::vector<std::string> rawNames;    // as the library delivered them, for the job
  std::vector<std::string> shownNames;  // UTF-8, safe for a terminal

  void Add(const RecordingRow& row);
  size_t size() const { return rawNames.size(); }
  bool empty() const { return rawNames.empty(); }
};

// Every recording of the four shown lists, in the window's column order.
Selection AllShownRecordings(const RecordingListing& listing);

// The recordings of `selection` with the lengths and sizes the card lists for them.
std::vector<ListedRecording> ListedRecordings(const Selection& selection,
                                              const RecordingListing& listing);

// The recordings of `selection` at the indexes `order` names, in that order.
Selection InOrder(const Selection& selection, const std::vector<size_t>& order);

// What --format, --join, --combine, --no-time and --full-size ask the export to write.
ExportSettings ChosenSettings(const FormatOptions& options);

// Moves each recording of `selection` that is already saved in `folder`
// (IsRecordingSaved, files of `format`) into the result, keeping the order of both.
// With `countJoined` a recording also counts as saved when a joined file holds it
// (IsSavedInJoinedFile).
Selection TakeSavedRecordings(CRuvLib& lib, const std::filesystem::path& folder,
                              Selection& selection, ExportFormat format = ExportFormat::Avi,
                              bool countJoined = false);

// The joined files of one format in an output folder, read once: a joined file's stem
// is "FIRST-LAST", the names of the first and last recordings of its run.
class JoinedFiles {
 public:
  JoinedFiles(const std::filesystem::path& folder, ExportFormat format);

  // True when a joined file holds the recording `name` (listed, device bytes): its
  // name is written as the recorder writes names, and the folder holds a run of its
  // category whose first and last names' times enclose its own, with the final file of
  // every camera that the card says has video in the recording (the one file of both
  // cameras for the combined picture). A run holds every recording of its category
  // that lies between its ends, since a recording that does not follow the one before
  // it starts a run of its own.
  bool Hold(CRuvLib& lib, const std::string& name) const;

 private:
  struct Run {
    char category = 0;
    int64_t first = 0;  // the start times of the first and last recordings
    int64_t last = 0;
    // A final file of the front and of the rear camera is there; for the combined
    // picture the first stands for the one file.
    bool cameras[2] = {false, false};
  };
  std::vector<Run> m_runs;
  ExportFormat m_format;
};

// Creates `folder` with every missing folder above it. False, after one line on
// standard error that says why (FolderErrorText), when it cannot be made.
bool MakeOutputFolder(const std::filesystem::path& folder);

// Answers whether the caller wants the work to stop; asked from the waiting thread.
using StopCheck = std::function<bool()>;

// Runs `job` over the selection on a thread of its own, as the window does, while this
// thread asks `stopRequested` every 50 ms and cancels the job when it answers true.
ExportReport RunJobUntilStopped(ExportJob& job, const Selection& selection,
                                ExportProgress& progress, const StopCheck& stopRequested);

// The same for any job: `run` on a thread of its own, `cancel` once a stop is requested.
ExportReport RunUntilStopped(const std::function<ExportReport()>& run,
                             const std::function<void()>& cancel, const StopCheck& stopRequested);

// kExitOk when every recording of the report was saved, else kExitFailed.
int ExportStatus(const ExportReport& report);

// "[3/12] E20261215_101500 ..." on standard error before each recording: rewritten in
// place where the terminal understands escapes, one line each otherwise. Called on the job's thread
// only; the names must outlive it.
class TerminalProgress : public ExportProgress {
 public:
  explicit TerminalProgress(const std::vector<std::string>& names);

  void SetTotalPos(int position) override;
  // Clears a line left standing by a job that stopped early. After the job's end.
  void EndLine();

 private:
  const std::vector<std::string>& m_names;
  bool m_rewrite;  // the line is rewritten in place
};

// The files written on standard output, then each recording not saved (and the ones a
// cancel left unstarted) on standard error.
void PrintSummary(const ExportReport& report, const Selection& selection,
                  const std::filesystem::path& folder);
