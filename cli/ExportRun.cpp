#include "cli/ExportRun.h"

#include <chrono>
#include <cstdio>
#include <future>

#include "app/listing/RecordingListing.h"
#include "cli/CardSession.h"
#include "export/SavedRecording.h"
#include "i18n/Translate.h"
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
                              Selection& selection) {
  Selection saved, rest;
  for (size_t i = 0; i < selection.size(); ++i) {
    Selection& to = IsRecordingSaved(lib, folder, selection.rawNames[i]) ? saved : rest;
    to.rawNames.push_back(selection.rawNames[i]);
    to.shownNames.push_back(selection.shownNames[i]);
  }
  selection = std::move(rest);
  return saved;
}

ExportReport RunJobUntilStopped(ExportJob& job, const Selection& selection,
                                ExportProgress& progress, const StopCheck& stopRequested) {
  std::future<ExportReport> done = std::async(
      std::launch::async, [&] { return job.Run(selection.rawNames, progress); });
  bool cancelled = false;
  while (done.wait_for(kStopPollPeriod) != std::future_status::ready) {
    if (!cancelled && stopRequested && stopRequested()) {
      job.Cancel();
      cancelled = true;
    }
  }
  return done.get();
}

int ExportStatus(const ExportReport& report) { return report.AllSaved() ? kExitOk : kExitFailed; }

TerminalProgress::TerminalProgress(const std::vector<std::string>& names)
    : m_names(names), m_terminal(IsTerminal(stderr)) {}

void TerminalProgress::SetTotalPos(int position) {
  const int total = static_cast<int>(m_names.size());
  if (position < total) {
    std::fprintf(stderr, "%s[%d/%d] %s ...%s", m_terminal ? "\r\033[K" : "", position + 1, total,
                 m_names[static_cast<size_t>(position)].c_str(), m_terminal ? "" : "\n");
  } else {
    EndLine();
  }
  std::fflush(stderr);
}

void TerminalProgress::EndLine() {
  if (m_terminal) std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
}

void PrintSummary(const ExportReport& report, const Selection& selection,
                  const std::filesystem::path& folder) {
  size_t saved = 0;
  for (const RecordingResult& r : report.recordings) {
    if (r.outcome == RecordingOutcome::Saved) ++saved;
  }
  std::printf("%s\n", Format(Translate("Saved %zu of %zu recordings in %s"), saved,
                             selection.size(), folder.u8string().c_str())
                          .c_str());
  for (const RecordingResult& r : report.recordings) {
    for (const std::filesystem::path& file : r.files) std::printf("  %s\n", file.u8string().c_str());
  }
  std::fflush(stdout);
  for (size_t i = 0; i < report.recordings.size(); ++i) {
    const RecordingResult& r = report.recordings[i];
    if (r.outcome == RecordingOutcome::Saved) continue;
    std::fprintf(stderr, "%s: %s: %s\n", selection.shownNames[i].c_str(),
                 OutcomeText(r.outcome).c_str(), r.detail.c_str());
  }
  if (report.recordings.size() < selection.size()) {
    std::fprintf(stderr, "%s\n",
                 Format(Translate("Interrupted: %zu recording(s) not started."),
                        selection.size() - report.recordings.size())
                     .c_str());
  }
}
