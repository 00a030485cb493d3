#include "cli/ExportRun.h"

#include <chrono>
#include <cstdio>
#include <future>

#include "core/FolderErrorText.h"
#include "core/RecordingListing.h"
#include "cli/CardSession.h"
#include "cli/Output.h"
#include "export/ExportJob.h"
#include "export/SavedRecording.h"
#include "i18n/Translate.h"
#include "platform/Folders.h"
#include "platform/Terminal.h"

namespace {

constexpr std::chrono::milliseconds kStopPollPeriod{50};

}  // namespace

void Selection::Add(const RecordingRow& row) {
  rawNames.push_back(row.rawName);
  shownNames.push_back(Printable(row.name));
}

Selection AllShownRecordings(const RecordingListing& listing) {
  Selection selection;
  for (const ShownColumn& shown : kShownColumns) {
    for (const RecordingRow& row : listing.categories[static_cast<size_t>(shown.category)].rows) {
      selection.Add(row);
    }
  }
  return selection;
}

Selection TakeSavedRecordings(CRuvLib& lib, const std::filesystem::path& folder,
                              Selection& selection, ExportFormat format) {
  Selection saved, rest;
  for (size_t i = 0; i < selection.size(); ++i) {
    Selection& to = IsRecordingSaved(lib, folder, selection.rawNames[i], format) ? saved : rest;
    to.rawNames.push_back(selection.rawNames[i]);
    to.shownNames.push_back(selection.shownNames[i]);
  }
  selection = std::move(rest);
  return saved;
}

ExportReport RunJobUntilStopped(ExportJob& job, const Selection& selection,
                                ExportProgress& progress, const StopCheck& stopRequested) {
  return RunUntilStopped([&] { return job.Run(ListedByName(selection.rawNames), progress); },
                         [&] { job.Cancel(); }, stopRequested);
}

ExportReport RunUntilStopped(const std::function<ExportReport()>& run,
                             const std::function<void()>& cancel, const StopCheck& stopRequested) {
  std::future<ExportReport> done = std::async(std::launch::async, run);
  bool cancelled = false;
  while (done.wait_for(kStopPollPeriod) != std::future_status::ready) {
    if (!cancelled && stopRequested && stopRequested()) {
      cancel();
      cancelled = true;
    }
  }
  return done.get();
}

bool MakeOutputFolder(const std::filesystem::path& folder) {
  FolderError error;
  if (MakeFolders(folder, error)) return true;
  PrintLine(stderr, FolderErrorText(folder, error));
  return false;
}

int ExportStatus(const ExportReport& report) { return report.AllSaved() ? kExitOk : kExitFailed; }

TerminalProgress::TerminalProgress(const std::vector<std::string>& names)
    : m_names(names), m_rewrite(UnderstandsEscapes(stderr)) {}

void TerminalProgress::SetTotalPos(int position) {
  const int total = static_cast<int>(m_names.size());
  if (position < total) {
    WriteText(stderr, Format("%s[%d/%d] %s ...%s", m_rewrite ? "\r\033[K" : "", position + 1, total,
                             m_names[static_cast<size_t>(position)].c_str(), m_rewrite ? "" : "\n"));
  } else {
    EndLine();
  }
  std::fflush(stderr);
}

void TerminalProgress::EndLine() {
  if (m_rewrite) WriteText(stderr, "\r\033[K");
  std::fflush(stderr);
}

void PrintSummary(const ExportReport& report, const Selection& selection,
                  const std::filesystem::path& folder) {
  size_t saved = 0;
  for (const RecordingResult& r : report.recordings) {
    if (r.outcome == RecordingOutcome::Saved) ++saved;
  }
  PrintLine(stdout, Format(Translate("Saved %zu of %zu recordings in %s"), saved, selection.size(),
                           folder.u8string().c_str()));
  for (const RecordingResult& r : report.recordings) {
    for (const std::filesystem::path& file : r.files) PrintLine(stdout, "  " + file.u8string());
  }
  std::fflush(stdout);
  for (size_t i = 0; i < report.recordings.size(); ++i) {
    const RecordingResult& r = report.recordings[i];
    if (r.outcome == RecordingOutcome::Saved) continue;
    PrintLine(stderr, selection.shownNames[i] + ": " + OutcomeText(r.outcome) + ": " + r.detail);
  }
  if (report.recordings.size() < selection.size()) {
    PrintLine(stderr, Format(Translate("Interrupted: %zu recording(s) not started."),
                             selection.size() - report.recordings.size()));
  }
}
