#include "export/ExportJob.h"

#include <array>
#include <atomic>
#include <chrono>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "device/FileInfoRecord.h"
#include "device/RecordingCategory.h"
#include "device/RuvBinding.h"
#include "export/AviCameraSink.h"
#include "export/AviWriter.h"
#include "export/FileSystem.h"
#include "export/FrameReading.h"
#include "export/SavedRecording.h"
#include "export/TemporaryNames.h"
#include "i18n/Translate.h"
#include "platform/Folders.h"
#include "platform/TextEncoding.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCycleSteps = 3;

// The listed bytes a joined AVI run may reach: the recordings' sizes count both cameras
// and the audio twice over, so one camera's file stays well inside the 4 GiB limit.
constexpr uint64_t kAviRunBytes = CAVIWriter::kMaxFileBytes - (uint64_t{64} << 20);
constexpr uint64_t kUnlimitedRunBytes = UINT64_MAX;

// The result of a recording the job passes over without asking the card, or nothing
// when its name may become file names: no category letter, then a name unsafe as a file
// name. The rules that need the job's history and the folder come after these.
std::optional<RecordingResult> NameRefusal(const std::string& name) {
  const OutputName output = OutputNameOf(name);
  if (output.category && output.refusal.empty()) return std::nullopt;
  RecordingResult result;
  result.name = name;
  if (!output.category) {
    result.outcome = RecordingOutcome::Skipped;
    result.detail = Translate("the name does not begin with E, R, P or M");
  } else {
    result.outcome = RecordingOutcome::RefusedName;
    result.detail = output.refusal;
  }
  return result;
}

RecordingResult Refused(const std::string& name, const std::string& reason) {
  RecordingResult result;
  result.name = name;
  result.outcome = RecordingOutcome::RefusedName;
  result.detail = reason;
  return result;
}

// The library finds a recording by its name: a name listed again would be served the
// first recording of that name once more, and its own would be in no file.
std::string ListedTwiceRefusal() {
  return Translate(
      "the card lists this name twice, and the device library serves only the first "
      "recording of that name");
}

// What the plan needs to know of a recording: its listing and its cameras from the card's
// file information (asked through `info`, once per export). The plan reads no frames: the
// conversion compares the cameras' parameter sets as the opening frames arrive.
JoinCandidate CandidateFor(CardFileInfo& info, const ListedRecording& recording) {
  const bool accepted = CategoryOfName(recording.name) && !NameRefusal(recording.name);
  const std::optional<FileInfoRecord> record =
      accepted ? info.Of(recording.name) : std::optional<FileInfoRecord>();
  return CandidateOf(recording.name, recording.seconds, recording.bytes, accepted, record);
}

void MoveProgress(ExportProgress& progress, int position) {
  progress.SetTotalPos(position);
  progress.SetCyclePos((position + 1) % kCycleSteps);
}

// The recordings of `names` from the first on that may go into one run: those whose names
// pass the checks and were not taken in hand before, up to the first that does not (a
// plan never joins such a name).
std::vector<RunRecording> AcceptedRun(const std::vector<ListedRecording>& names,
                                      const std::set<std::string>& taken,
                                      const CardFileInfo& cardInfo) {
  std::vector<RunRecording> run;
  std::set<std::string> inRun;
  for (const ListedRecording& listed : names) {
    const std::optional<RecordingCategory> category = CategoryOfName(listed.name);
    if (!category || NameRefusal(listed.name) || taken.count(listed.name) != 0 ||
        !inRun.insert(listed.name).second) {
      break;
    }
    RunRecording recording{listed.name, *category, listed.seconds};
    if (const std::optional<FileInfoRecord>* info = cardInfo.Known(listed.name)) {
      recording.infoAsked = true;
      recording.info = *info;
    }
    run.push_back(std::move(recording));
  }
  return run;
}

// The stem of the files a run is planned to give.
std::string StemOf(const std::vector<RunRecording>& run) {
  return JoinedStem(Cp932ToUtf8(run.front().name), Cp932ToUtf8(run.back().name), run.size());
}

// The order in which a plan exports: its runs one after another.
std::vector<size_t> PlannedOrder(const std::vector<std::vector<size_t>>& runs) {
  std::vector<size_t> order;
  for (const auto& run : runs) order.insert(order.end(), run.begin(), run.end());
  return order;
}

}  // namespace

ExportJob::ExportJob(CRuvLib& lib, FileFactory makeFile)
    : m_lib(lib), m_makeFile(std::move(makeFile)), m_cardInfo(lib) {}

ExportJob::~ExportJob() = default;

std::vector<std::vector<size_t>> ExportJob::Plan(const ExportRequest& request) {
  const std::vector<ListedRecording>& recordings = request.recordings;
  if (!request.settings.join) {
    std::vector<std::vector<size_t>> runs;
    for (size_t i = 0; i < recordings.size(); ++i) runs.push_back({i});
    return runs;
  }
  std::vector<JoinCandidate> candidates;
  std::set<std::string> seen;
  for (const ListedRecording& recording : recordings) {
    if (seen.insert(recording.name).second) {
      candidates.push_back(CandidateFor(m_cardInfo, recording));
    } else {
      candidates.push_back(JoinCandidate{recording.name});  // refused by Run: never joined
    }
  }
  const bool avi = request.settings.format == ExportFormat::Avi;
  return PlanRuns(candidates, avi ? kAviRunBytes : kUnlimitedRunBytes);
}

bool ExportJob::FolderRefused(ExportReport& report) const {
  if (!m_folderCheck) return false;
  report.stoppedBecause = m_folderCheck();
  return !report.stoppedBecause.empty();
}

bool ExportJob::MakeFolder(ExportReport& report) const {
  const fs::path& folder = m_settings.folder;
  // "C:\VarevOzi\" names the folder VarevOzi: its parent is the drive's root.
  const fs::path parent = (folder.has_filename() ? folder : folder.parent_path()).parent_path();
  FolderError error;
  std::error_code ec;
  if (m_settings.folderMaking == FolderMaking::OneLevel && !fs::is_directory(folder, ec) &&
      !fs::is_directory(parent, ec)) {
    // As the recorder tool: the folder is made only where its parent is.
    error.kind = FolderError::Kind::PathNotFound;
    error.where = parent;
  } else if (MakeFolders(folder, error)) {
    return true;
  }
  report.folderError = error;
  return false;
}

std::vector<ListedRecording> ExportJob::NotYetSaved(const ExportRequest& request,
                                                    ExportReport& report) {
  if (!request.settings.skipSaved) return request.recordings;
  const std::vector<bool> saved = SavedAmong(m_cardInfo, FolderListing::Read(m_settings.folder),
                                             request.recordings, request.settings);
  std::vector<ListedRecording> rest;
  for (size_t i = 0; i < saved.size(); ++i) {
    (saved[i] ? report.alreadySaved : rest).push_back(request.recordings[i]);
  }
  return rest;
}

ExportReport ExportJob::Run(const ExportRequest& request, ExportProgress& progress) {
  m_settings = request.settings;
  m_cardInfo.Forget();
  m_sinks = MakeSinks(m_settings, m_makeFile);
  m_clips.clear();
  ExportReport report;
  if (FolderRefused(report) || !MakeFolder(report)) return report;
  if (m_settings.range) return RunClips(request, std::move(report), progress);
  ExportRequest rest{NotYetSaved(request, report), request.settings};
  const std::vector<std::vector<size_t>> runs = Plan(rest);
  for (size_t index : PlannedOrder(runs)) report.planned.push_back(rest.recordings[index]);
  report.runs = runs.size();
  return RunPlanned(rest.recordings, runs, std::move(report), progress);
}

const std::optional<FileInfoRecord>& ExportJob::InfoOf(const ListedRecording& recording) {
  static const std::optional<FileInfoRecord> kNotAsked;
  if (NameRefusal(recording.name)) return kNotAsked;
  return m_cardInfo.Of(recording.name);
}

ExportReport ExportJob::RunClips(const ExportRequest& request, ExportReport report,
                                 ExportProgress& progress) {
  const std::vector<std::vector<size_t>> planned = Plan(request);
  const FolderListing listing =
      request.settings.skipSaved ? FolderListing::Read(m_settings.folder) : FolderListing();
  std::vector<ListedRecording> recordings;
  std::vector<std::vector<size_t>> runs;
  for (const std::vector<size_t>& run : planned) {
    std::vector<std::optional<ExactSeconds>> lengths;
    std::array<bool, 2> filmed{};
    for (size_t index : run) {
      const std::optional<FileInfoRecord>& info = InfoOf(request.recordings[index]);
      lengths.push_back(info ? ListedLength(*info) : std::nullopt);
    }
    ClipPlan clip = PlanClip(lengths, *m_settings.range);
    std::vector<size_t> cut(run.begin(), run.end());
    if (clip.refusal.empty()) {
      const auto first = run.begin() + static_cast<std::ptrdiff_t>(clip.first);
      cut.assign(first, first + static_cast<std::ptrdiff_t>(clip.count));
      for (size_t index : cut) {
        const std::optional<FileInfoRecord>& info = InfoOf(request.recordings[index]);
        for (int camera : {FileInfoRecord::kFront, FileInfoRecord::kRear}) {
          if (info && info->filmed(camera)) filmed[static_cast<size_t>(camera)] = true;
        }
      }
      const ListedRecording& firstOfClip = request.recordings[cut.front()];
      const ListedRecording& lastOfClip = request.recordings[cut.back()];
      const ExportRange local = LocalRange(clip.clip, 0, cut.size() - 1);
      const std::string stem = ClipStem(
          JoinedStem(Cp932ToUtf8(firstOfClip.name), Cp932ToUtf8(lastOfClip.name), cut.size()),
          local.fromMs, local.toMs);
      if (request.settings.skipSaved && !NameRefusal(firstOfClip.name) &&
          IsClipSaved(listing, stem, filmed, m_settings.format)) {
        for (size_t index : cut) report.alreadySaved.push_back(request.recordings[index]);
        continue;
      }
    }
    std::vector<size_t> indexes;
    for (size_t index : cut) {
      indexes.push_back(recordings.size());
      recordings.push_back(request.recordings[index]);
    }
    runs.push_back(indexes);
    m_clips.push_back(std::move(clip));
  }
  report.planned = recordings;
  report.runs = runs.size();
  return RunPlanned(recordings, runs, std::move(report), progress);
}

namespace {

// Why every recording of a run is refused a clip.
std::vector<RecordingResult> RefusedClip(const std::vector<ListedRecording>& run,
                                         const std::string& refusal) {
  std::vector<RecordingResult> results;
  for (const ListedRecording& listed : run) {
    RecordingResult result;
    result.name = listed.name;
    result.outcome = RecordingOutcome::Failed;
    result.detail = refusal;
    result.recording = listed;
    results.push_back(std::move(result));
  }
  return results;
}

}  // namespace

// Checks the first of `names` (the rest of a planned run), then converts it with the
// ones that join it. Returns the results of the recordings taken in hand, in order.
std::vector<RecordingResult> ExportJob::ExportRun(const std::vector<ListedRecording>& names,
                                                  int done, ExportProgress& progress,
                                                  const ClipRange* clip) {
  const std::string& first = names.front().name;
  std::optional<RecordingResult> refused = NameRefusal(first);
  if (!refused && m_takenNames.count(first) != 0) refused = Refused(first, ListedTwiceRefusal());
  std::vector<RunRecording> run;
  if (!refused) {
    run = AcceptedRun(names, m_takenNames, m_cardInfo);
    std::string stem = StemOf(run);
    if (clip != nullptr) {
      const ExportRange local = LocalRange(*clip, 0, run.size() - 1);
      stem = ClipStem(stem, local.fromMs, local.toMs);
    }
    const std::optional<std::string> twin =
        CaseTwinInFolder(m_folderNames, stem, m_settings.format);
    if (twin) refused = Refused(first, CaseTwinRefusal(*twin));
  }
  if (refused) {
    MoveProgress(progress, done);
    refused->recording = names.front();
    return {*refused};
  }
  const std::array<CameraSink*, 2> sinks{m_sinks[0].get(), m_sinks[1].get()};
  std::vector<RecordingResult> results = ConvertRun(
      m_lib, sinks, m_settings.format, m_settings.folder, run, &m_cancel,
      [&](size_t i) { MoveProgress(progress, done + static_cast<int>(i)); },
      [&](size_t i, uint64_t read) { progress.SetRecordingBytes(read, names[i].bytes); }, {}, clip);
  for (size_t i = 0; i < results.size(); ++i) {
    RecordingResult& result = results[i];
    result.recording = names[i];
    m_takenNames.insert(result.name);
    for (const fs::path& file : result.files) m_folderNames.AddFile(file.filename().u8string());
  }
  return results;
}

ExportReport ExportJob::RunPlanned(const std::vector<ListedRecording>& recordings,
                                   const std::vector<std::vector<size_t>>& runs,
                                   ExportReport report, ExportProgress& progress) {
  // What killed exports left here; a file another export is writing stays.
  RemoveAbandonedTemporaryFiles(m_settings.folder);
  const int count = static_cast<int>(report.planned.size());
  progress.StartJob(report.planned, report.alreadySaved);
  if (count > 0) {
    progress.SetTotalRange(count);
    progress.SetCycleRange(kCycleSteps);
  }
  m_folderNames = FolderListing::Read(m_settings.folder);
  m_takenNames.clear();
  int done = 0;
  for (size_t r = 0; r < runs.size(); ++r) {
    std::vector<ListedRecording> run;
    for (size_t index : runs[r]) run.push_back(recordings.at(index));
    std::optional<ClipRange> clip;
    if (r < m_clips.size() && m_clips[r].refusal.empty()) clip = m_clips[r].clip;
    while (!run.empty()) {
      if (m_cancel.load()) {
        report.cancelled = true;
        return report;
      }
      if (FolderRefused(report)) return report;
      std::vector<RecordingResult> results =
          r < m_clips.size() && !m_clips[r].refusal.empty()
              ? RefusedClip(run, m_clips[r].refusal)
              : ExportRun(run, done, progress, clip ? &*clip : nullptr);
      if (clip && !clip->starts.empty()) {
        // The rest of the run, were it cut short, goes on from the next recording's start.
        const auto taken = std::min(results.size(), clip->starts.size() - 1);
        clip->starts.erase(clip->starts.begin(),
                           clip->starts.begin() + static_cast<std::ptrdiff_t>(taken));
      }
      done += static_cast<int>(results.size());
      run.erase(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(results.size()));
      for (RecordingResult& r : results) report.recordings.push_back(std::move(r));
      if (report.recordings.back().outcome == RecordingOutcome::Cancelled) {
        report.cancelled = true;
        return report;
      }
      // The recorder tool's pause after each recording, kept because the maker's library
      // may rely on a gap between one playback and the next. It also lets the watch and
      // list-loading threads reach the library between recordings; it costs 1 ms each.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  if (count > 0) {
    progress.SetTotalPos(count);
    progress.SetCyclePos(kCycleSteps);
  }
  m_cardInfo.Forget();
  return report;
}
