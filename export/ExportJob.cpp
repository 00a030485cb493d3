#include "export/ExportJob.h"

#include <array>
#include <atomic>
#include <chrono>
#include <map>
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
// file information, asked once (`info`, kept for the conversion). The plan reads no frames:
// the conversion compares the cameras' parameter sets as the opening frames arrive.
JoinCandidate CandidateFor(CRuvLib& lib, const ListedRecording& recording,
                           std::optional<FileInfoRecord>& info) {
  JoinCandidate candidate;
  candidate.name = recording.name;
  candidate.seconds = recording.seconds;
  candidate.bytes = recording.bytes;
  const std::optional<RecordingCategory> category = CategoryOfName(recording.name);
  if (!category || NameRefusal(recording.name)) return candidate;
  FileInfoRecord record;
  const bool known = FetchFileInfo(lib, static_cast<uint8_t>(*category), recording.name, record);
  info = known ? std::optional<FileInfoRecord>(record) : std::nullopt;
  if (!known) return candidate;
  for (int camera : {FileInfoRecord::kFront, FileInfoRecord::kRear}) {
    CameraPicture& picture = candidate.cameras[static_cast<size_t>(camera)];
    picture.filmed = record.filmed(camera);
    if (!picture.filmed) continue;
    picture.width = record.width(camera);
    picture.height = record.height(camera);
    picture.framesPerSecond = record.fps(camera);
  }
  candidate.joinable = candidate.cameras[0].filmed || candidate.cameras[1].filmed;
  return candidate;
}

void MoveProgress(ExportProgress& progress, int position) {
  progress.SetTotalPos(position);
  progress.SetCyclePos((position + 1) % kCycleSteps);
}

// The recordings of `names` from the first on that may go into one run: those whose names
// pass the checks and were not taken in hand before, up to the first that does not (a
// plan never joins such a name).
std::vector<RunRecording> AcceptedRun(
    const std::vector<ListedRecording>& names, const std::set<std::string>& taken,
    const std::map<std::string, std::optional<FileInfoRecord>>& planned) {
  std::vector<RunRecording> run;
  std::set<std::string> inRun;
  for (const ListedRecording& listed : names) {
    const std::optional<RecordingCategory> category = CategoryOfName(listed.name);
    if (!category || NameRefusal(listed.name) || taken.count(listed.name) != 0 ||
        !inRun.insert(listed.name).second) {
      break;
    }
    RunRecording recording{listed.name, *category, listed.seconds};
    const auto asked = planned.find(listed.name);
    if (asked != planned.end()) {
      recording.infoAsked = true;
      recording.info = asked->second;
    }
    run.push_back(std::move(recording));
  }
  return run;
}

// The stem of the files a run is planned to give.
std::string StemOf(const std::vector<RunRecording>& run) {
  return JoinedStem(Cp932ToUtf8(run.front().name), Cp932ToUtf8(run.back().name), run.size());
}

}  // namespace

std::vector<ListedRecording> ListedByName(const std::vector<std::string>& names) {
  std::vector<ListedRecording> recordings;
  recordings.reserve(names.size());
  for (const std::string& name : names) recordings.push_back(ListedRecording{name});
  return recordings;
}

std::vector<size_t> PlannedOrder(const std::vector<std::vector<size_t>>& runs) {
  std::vector<size_t> order;
  for (const auto& run : runs) order.insert(order.end(), run.begin(), run.end());
  return order;
}

ExportJob::SinkFactory AviSinks(FileFactory makeFile) {
  return [makeFile = std::move(makeFile)](int) -> std::unique_ptr<CameraSink> {
    return std::make_unique<AviCameraSink>(makeFile ? makeFile() : nullptr);
  };
}

ExportJob::ExportJob(CRuvLib& lib, fs::path outputFolder, ExportChoice choice, SinkFactory makeSink)
    : m_lib(lib), m_outputFolder(std::move(outputFolder)), m_choice(choice) {
  if (!makeSink) makeSink = AviSinks({});
  for (int camera = 0; camera < 2; ++camera)
    m_sinks[static_cast<size_t>(camera)] = makeSink(camera);
}

ExportJob::~ExportJob() = default;

std::vector<std::vector<size_t>> ExportJob::Plan(const std::vector<ListedRecording>& recordings) {
  if (!m_choice.join) {
    std::vector<std::vector<size_t>> runs;
    for (size_t i = 0; i < recordings.size(); ++i) runs.push_back({i});
    return runs;
  }
  std::vector<JoinCandidate> candidates;
  m_plannedInfo.clear();
  for (const ListedRecording& recording : recordings) {
    if (m_plannedInfo.count(recording.name) == 0) {
      candidates.push_back(CandidateFor(m_lib, recording, m_plannedInfo[recording.name]));
    } else {
      candidates.push_back(JoinCandidate{recording.name});  // refused by Run: never joined
    }
  }
  const bool avi = m_choice.format == ExportFormat::Avi;
  return PlanRuns(candidates, avi ? kAviRunBytes : kUnlimitedRunBytes);
}

bool ExportJob::FolderRefused(ExportReport& report) const {
  if (!m_folderCheck) return false;
  report.stoppedBecause = m_folderCheck();
  return !report.stoppedBecause.empty();
}

ExportReport ExportJob::Run(const std::vector<ListedRecording>& recordings,
                            ExportProgress& progress) {
  return Run(recordings, Plan(recordings), progress);
}

// Checks the first of `names` (the rest of a planned run), then converts it with the
// ones that join it. Returns the results of the recordings taken in hand, in order.
std::vector<RecordingResult> ExportJob::ExportRun(const std::vector<ListedRecording>& names,
                                                  int done, ExportProgress& progress) {
  const std::string& first = names.front().name;
  std::optional<RecordingResult> refused = NameRefusal(first);
  if (!refused && m_takenNames.count(first) != 0) refused = Refused(first, ListedTwiceRefusal());
  std::vector<RunRecording> run;
  if (!refused) {
    run = AcceptedRun(names, m_takenNames, m_plannedInfo);
    const std::optional<std::string> twin =
        CaseTwinInFolder(m_folderNames, StemOf(run), m_choice.format);
    if (twin) refused = Refused(first, CaseTwinRefusal(*twin));
  }
  if (refused) {
    MoveProgress(progress, done);
    return {*refused};
  }
  const std::array<CameraSink*, 2> sinks{m_sinks[0].get(), m_sinks[1].get()};
  std::vector<RecordingResult> results = ConvertRun(
      m_lib, sinks, m_choice.format, m_outputFolder, run, &m_cancel,
      [&](size_t i) { MoveProgress(progress, done + static_cast<int>(i)); },
      [&](size_t i, uint64_t read) { progress.SetRecordingBytes(read, names[i].bytes); });
  for (const RecordingResult& result : results) {
    m_takenNames.insert(result.name);
    for (const fs::path& file : result.files) m_folderNames.AddFile(file.filename().u8string());
  }
  return results;
}

ExportReport ExportJob::Run(const std::vector<ListedRecording>& recordings,
                            const std::vector<std::vector<size_t>>& runs,
                            ExportProgress& progress) {
  ExportReport report;
  if (FolderRefused(report)) return report;
  std::error_code ec;
  if (!fs::is_directory(m_outputFolder, ec)) fs::create_directory(m_outputFolder, ec);
  // What killed exports left here; a file another export is writing stays.
  RemoveAbandonedTemporaryFiles(m_outputFolder);
  const int count = static_cast<int>(PlannedOrder(runs).size());
  if (count > 0) {
    progress.SetTotalRange(count);
    progress.SetCycleRange(kCycleSteps);
  }
  m_folderNames = FolderListing::Read(m_outputFolder);
  m_takenNames.clear();
  int done = 0;
  for (const std::vector<size_t>& planned : runs) {
    std::vector<ListedRecording> run;
    for (size_t index : planned) run.push_back(recordings.at(index));
    while (!run.empty()) {
      if (m_cancel.load()) {
        report.cancelled = true;
        return report;
      }
      if (FolderRefused(report)) return report;
      std::vector<RecordingResult> results = ExportRun(run, done, progress);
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
  m_plannedInfo.clear();
  return report;
}
