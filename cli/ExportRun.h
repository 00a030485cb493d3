#pragma once
// What kolvex-cli export and watch share: the chosen recordings, the rule that passes
// over recordings already saved, the export job run on a thread of its own that a stop
// request cancels, and the progress line and summary on the terminal.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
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
#include "export/FolderListing.h"

class CRuvLib;
struct RecordingListing;
struct RecordingRow;

// Recordings chosen for an export, in export order.
struct Selection {
  std::vector<std::string> rawNames;    // as the library delivered them, for the job
  std::vector<std::string> shownNames;  // UTF-8, safe for a terminal
  std::vector<uint64_t> listedBytes;    // the card's size of each; may be left empty

  void Add(const RecordingRow& row);
  // Appends the recording at `index` of `other`.
  void AddFrom(const Selection& other, size_t index);
  size_t size() const { return rawNames.size(); }
  bool empty() const { return rawNames.empty(); }
  // The size the card lists for the recording at `index`; 0 when not known.
  uint64_t BytesOf(size_t index) const {
    return index < listedBytes.size() ? listedBytes[index] : 0;
  }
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
// (IsRecordingSaved, files of `format`) into the result, keeping the order of both; the
// folder is read once. With `countJoined` a recording also counts as saved when a joined
// file holds it (JoinedFiles). A name the selection holds twice never counts as saved:
// the export refuses the second and so tells of the card's fault.
Selection TakeSavedRecordings(CRuvLib& lib, const std::filesystem::path& folder,
                              Selection& selection, ExportFormat format = ExportFormat::Avi,
                              bool countJoined = false);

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
  bool Hold(CRuvLib& lib, const std::string& name) const;

  // The recordings a joined file's name says it holds.
  struct Span {
    char category = 0;
    int64_t first = 0;  // the start times of the first and last recordings
    int64_t last = 0;
    bool operator==(const Span& o) const {
      return category == o.category && first == o.first && last == o.last;
    }
  };

 private:
  struct Run {
    Span span;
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

// The export's progress on standard error. On a terminal, one line rewritten in place
// (by escapes, or by a carriage return and blanks on a console without them) at most
// four times a second: the recording in hand, n of N, the share of its listed bytes
// read, the rate so far and the time the job has left, "[2/4] R20261215_080100  37%
// 88.2 MB/s  0:42 left", cut to the terminal's width. Elsewhere (a file, a pipe, a
// service's journal) one plain line as each recording starts, "[2/4] R20261215_080100
// ...", and nothing else. Called on the job's thread only; `selection` must outlive it.
class TerminalProgress : public ExportProgress {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  // Writes to `stream` (standard error but in tests), timed by `now`.
  explicit TerminalProgress(const Selection& selection, std::FILE* stream = stderr,
                            Now now = Clock::now);

  void SetTotalPos(int position) override;
  void SetRecordingBytes(uint64_t read, uint64_t listed) override;
  // Clears a line left standing by a job that stopped early. After the job's end.
  void EndLine();

 private:
  enum class Mode { Plain, Escapes, CarriageReturn };

  void Draw();
  std::string LiveLine(size_t columns, Clock::time_point now) const;
  double BytesPerSecond(Clock::time_point now) const;  // 0 before there is a rate
  std::string TimeLeft(double bytesPerSecond) const;   // "0:42 left", empty when not known

  const Selection& m_selection;
  std::FILE* m_stream;
  Now m_now;
  Mode m_mode;
  uint64_t m_jobBytes = 0;  // the listed sizes of the whole selection
  size_t m_position = 0;    // of the recording in hand
  bool m_started = false;
  Clock::time_point m_start;  // of the job
  Clock::time_point m_drawn;  // when the line was last drawn
  uint64_t m_doneListed = 0;  // listed bytes of the recordings before the one in hand
  uint64_t m_doneRead = 0;    // bytes read of the recordings before the one in hand
  uint64_t m_read = 0;        // of the recording in hand
  uint64_t m_listed = 0;      // of the recording in hand, as the job tells it
  size_t m_lineWidth = 0;     // columns of the live line standing on the terminal
};

// The files written on standard output, then each recording not saved (and the ones a
// cancel left unstarted) on standard error.
void PrintSummary(const ExportReport& report, const Selection& selection,
                  const std::filesystem::path& folder);
