#pragma once
// What kolvex-cli export and watch share: the card's recordings as an export asks for
// them, the export job run on a thread of its own that a stop request cancels, and the
// progress line and summary on the terminal.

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

class CRuvLib;
struct RecordingListing;
struct RecordingRow;

// A listed recording as the export asks for it.
ListedRecording RequestedRecording(const RecordingRow& row, RecordingCategory category);

// Every recording of the four shown lists, in the window's column order.
std::vector<ListedRecording> AllShownRecordings(const RecordingListing& listing);

// Makes `folder` with every missing folder above it, as the export job does. False, after
// one line on standard error that says why (FolderErrorText), when it cannot be made.
bool MakeOutputFolder(const std::filesystem::path& folder);

// The line an export whose folder could not be made ends with (FolderErrorText).
void PrintFolderError(const ExportReport& report, const std::filesystem::path& folder);

// Answers whether the caller wants the work to stop; asked from the waiting thread.
using StopCheck = std::function<bool()>;

// Runs `request` through `job` on a thread of its own, as the window does, while this
// thread asks `stopRequested` every 50 ms and cancels the job when it answers true.
ExportReport RunUntilStopped(ExportJob& job, const ExportRequest& request, ExportProgress& progress,
                             const StopCheck& stopRequested);

// kExitOk when every recording of the report was saved, else kExitFailed.
int ExportStatus(const ExportReport& report);

// The export's progress on standard error. On a terminal, one line rewritten in place
// (by escapes, or by a carriage return and blanks on a console without them) at most
// four times a second: the recording in hand, n of N, the share of its listed bytes
// read, the rate so far and the time the job has left, "[2/4] R20261215_080100  37%
// 88.2 MB/s  0:42 left", cut to the terminal's width. Elsewhere (a file, a pipe, a
// service's journal) one plain line as each recording starts, "[2/4] R20261215_080100
// ...", and nothing else. Called on the job's thread only.
class TerminalProgress : public ExportProgress {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  // Writes to `stream` (standard error but in tests), timed by `now`.
  explicit TerminalProgress(std::FILE* stream = stderr, Now now = Clock::now);

  void StartJob(const std::vector<ListedRecording>& exportOrder,
                const std::vector<ListedRecording>& alreadySaved) override;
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

  uint64_t BytesOf(size_t position) const { return m_order[position].bytes; }

  std::vector<ListedRecording> m_order;   // the job's
  std::vector<std::string> m_shownNames;  // of m_order, safe for a terminal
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

// The recordings passed over as saved already, on standard output.
void PrintAlreadySaved(const ExportReport& report, const std::filesystem::path& folder);

// The files written on standard output, and what the report notes of them (where an AVI
// clip begins), then each recording not saved (and the ones a cancel left unstarted) on
// standard error.
void PrintSummary(const ExportReport& report, const std::filesystem::path& folder);
