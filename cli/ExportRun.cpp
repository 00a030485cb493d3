#include "cli/ExportRun.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <system_error>

#include "cli/CardSession.h"
#include "cli/Output.h"
#include "core/FolderErrorText.h"
#include "core/RecordingListing.h"
#include "device/FileInfoRecord.h"
#include "device/RecordingCategory.h"
#include "device/RuvBinding.h"
#include "export/ExportJob.h"
#include "export/JoinPlan.h"
#include "export/OutputNames.h"
#include "export/SavedRecording.h"
#include "i18n/Translate.h"
#include "platform/Folders.h"
#include "platform/Terminal.h"

namespace {

constexpr std::chrono::milliseconds kStopPollPeriod{50};

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() > tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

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

std::vector<ListedRecording> ListedRecordings(const Selection& selection,
                                              const RecordingListing& listing) {
  std::vector<ListedRecording> recordings;
  for (const std::string& rawName : selection.rawNames) {
    ListedRecording recording{rawName};
    for (const CategoryListing& category : listing.categories) {
      for (const RecordingRow& row : category.rows) {
        if (row.rawName == rawName) {
          recording.seconds = row.seconds;
          recording.bytes = row.sizeBytes;
        }
      }
    }
    recordings.push_back(recording);
  }
  return recordings;
}

Selection InOrder(const Selection& selection, const std::vector<size_t>& order) {
  Selection ordered;
  for (size_t i : order) {
    ordered.rawNames.push_back(selection.rawNames[i]);
    ordered.shownNames.push_back(selection.shownNames[i]);
  }
  return ordered;
}

ExportSettings ChosenSettings(const FormatOptions& options) {
  ExportSettings settings;
  settings.join = options.join;
  if (!options.combine.empty()) {
    settings.format = ExportFormat::CombinedMp4;
    settings.combined.layout = options.combine == "side" ? PictureLayout::Side : PictureLayout::Pip;
    settings.combined.timeText = !options.noTime;
    settings.combined.fullSize = options.fullSize;
  } else {
    settings.format = options.format == "mp4" ? ExportFormat::Mp4 : ExportFormat::Avi;
  }
  return settings;
}

JoinedFiles::JoinedFiles(const std::filesystem::path& folder, ExportFormat format)
    : m_format(format) {
  const std::string extension = FileExtension(format);
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    std::string stem = it->path().filename().u8string();
    // A hidden name is a temporary file's.
    if (stem.empty() || stem[0] == '.' || !EndsWith(stem, extension)) continue;
    stem.resize(stem.size() - extension.size());
    int camera = 0;
    if (!CombinesCameras(format)) {
      if (EndsWith(stem, "_F")) {
        camera = 0;
      } else if (EndsWith(stem, "_R")) {
        camera = 1;
      } else {
        continue;
      }
      stem.resize(stem.size() - 2);
    }
    const size_t dash = stem.find('-');
    if (dash == std::string::npos) continue;
    const std::string firstName = stem.substr(0, dash), lastName = stem.substr(dash + 1);
    const std::optional<int64_t> first = StartTimeFromName(firstName);
    const std::optional<int64_t> last = StartTimeFromName(lastName);
    if (!first || !last || firstName[0] != lastName[0] || *last < *first) continue;
    Run* run = nullptr;
    for (Run& known : m_runs) {
      if (known.category == firstName[0] && known.first == *first && known.last == *last)
        run = &known;
    }
    if (run == nullptr) run = &m_runs.emplace_back(Run{firstName[0], *first, *last});
    run->cameras[camera] = true;
  }
}

bool JoinedFiles::Hold(CRuvLib& lib, const std::string& name) const {
  const OutputName output = OutputNameOf(name);
  if (!output.category || !output.refusal.empty()) return false;
  const std::optional<int64_t> start = StartTimeFromName(output.utf8);
  if (!start) return false;
  FileInfoRecord info;
  if (FetchFileInfo(lib, static_cast<uint8_t>(*output.category), name, info) == 0) return false;
  const bool filmed[2] = {info.filmed(FileInfoRecord::kFront), info.filmed(FileInfoRecord::kRear)};
  if (!filmed[0] && !filmed[1]) return false;
  for (const Run& run : m_runs) {
    if (run.category != output.utf8[0] || *start < run.first || *start > run.last) continue;
    const bool allCameras = (!filmed[0] || run.cameras[0]) && (!filmed[1] || run.cameras[1]);
    if (CombinesCameras(m_format) ? run.cameras[0] : allCameras) return true;
  }
  return false;
}

Selection TakeSavedRecordings(CRuvLib& lib, const std::filesystem::path& folder,
                              Selection& selection, ExportFormat format, bool countJoined) {
  std::optional<JoinedFiles> joined;
  if (countJoined) joined.emplace(folder, format);
  Selection saved, rest;
  for (size_t i = 0; i < selection.size(); ++i) {
    const std::string& name = selection.rawNames[i];
    const bool isSaved =
        IsRecordingSaved(lib, folder, name, format) || (joined && joined->Hold(lib, name));
    Selection& to = isSaved ? saved : rest;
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
    WriteText(stderr,
              Format("%s[%d/%d] %s ...%s", m_rewrite ? "\r\033[K" : "", position + 1, total,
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
