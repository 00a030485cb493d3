/*
 * Exports chosen recordings in runs, from the plan to the final report. Plan turns the list into
 * groups of indexes and asks the card about the recordings only when joining. Run takes the groups
 * in order, reports a name that cannot be exported by itself and hands the others to ConvertRun,
 * which may take only the front part of a run; what is left is offered again as a new run. Both
 * sinks are made once and serve one run after another, and the cancel flag is shared with
 * ConvertRun.
 */
#include "export/RunExportJob.h"

#include <chrono>
#include <map>
#include <system_error>
#include <thread>

#include "device/FileInfoRecord.h"
#include "device/RecordingCategory.h"
#include "device/RuvBinding.h"
#include "export/AviWriter.h"
#include "export/OutputNames.h"
#include "export/RecordingConverter.h"
#include "i18n/Translate.h"
#include "platform/TextEncoding.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCycleSteps = 3;

// The listed bytes a joined AVI run may reach: the recordings' sizes count both cameras
// and the audio twice over, so one camera's file stays well inside the 4 GiB limit.
constexpr uint64_t kAviRunBytes = CAVIWriter::kMaxFileBytes - (uint64_t{64} << 20);
constexpr uint64_t kUnlimitedRunBytes = UINT64_MAX;

// Why the export passes over `name` without asking the card, or empty.
RecordingResult Unexportable(const std::string& name, bool& exportable) {
  RecordingResult result;
  result.name = name;
  exportable = false;
  const OutputName output = OutputNameOf(name);
  if (!output.category) {
    result.outcome = RecordingOutcome::Skipped;
    result.detail = Translate("the name does not begin with E, R, P or M");
  } else if (!output.refusal.empty()) {
    result.outcome = RecordingOutcome::RefusedName;
    result.detail = output.refusal;
  } else {
    exportable = true;
  }
  return result;
}

// A name the export would not take, or one the card does not describe, returns early with only its
// name, length and size filled in.
JoinCandidate CandidateFor(CRuvLib& lib, const ListedRecording& recording) {
  JoinCandidate candidate;
  candidate.name = recording.name;
  candidate.seconds = recording.seconds;
  candidate.bytes = recording.bytes;
  bool exportable = false;
  Unexportable(recording.name, exportable);
  if (!exportable) return candidate;
  FileInfoRecord info;
  info.Clear();
  const auto category = static_cast<uint8_t>(*CategoryFromLetter(recording.name[0]));
  if (lib.GetFileInfo(category, recording.name.c_str(), &info) == 0) return candidate;
  for (int camera : {FileInfoRecord::kFront, FileInfoRecord::kRear}) {
    CameraPicture& picture = candidate.cameras[static_cast<size_t>(camera)];
    // One non-zero figure is enough to count the camera as filmed; its picture is read only then.
    picture.filmed = info.count(camera) != 0 || info.sizeBytes(camera) != 0;
    if (!picture.filmed) continue;
    picture.width = info.width(camera);
    picture.height = info.height(camera);
    picture.framesPerSecond = info.fps(camera);
  }
  candidate.joinable = candidate.cameras[0].filmed || candidate.cameras[1].filmed;
  return candidate;
}

}  // namespace

// Runs {2}, {0, 1} give the order 2, 0, 1.
std::vector<size_t> PlannedOrder(const std::vector<std::vector<size_t>>& runs) {
  std::vector<size_t> order;
  for (const auto& run : runs) order.insert(order.end(), run.begin(), run.end());
  return order;
}

RunExportJob::RunExportJob(CRuvLib& lib, fs::path outputFolder, ExportFormat format, bool join,
                           SinkFactory makeSink)
    : m_lib(lib), m_outputFolder(std::move(outputFolder)), m_format(format), m_join(join) {
  for (int camera = 0; camera < 2; ++camera) {
    if (makeSink) {
      m_sinks[camera] = makeSink(camera);
    } else {
      // The sink keeps a reference to this writer. m_aviWriters is declared before m_sinks, so on
      // destruction the sinks go first and never outlive their writers.
      m_aviWriters[camera] = std::make_unique<CAVIWriter>();
      m_sinks[camera] = std::make_unique<AviCameraSink>(*m_aviWriters[camera]);
    }
  }
}

// Defined here because the header only forward-declares CAVIWriter, and its unique_ptr needs the
// complete type to delete it.
RunExportJob::~RunExportJob() = default;

std::vector<std::vector<size_t>> RunExportJob::Plan(const std::vector<ListedRecording>& recordings) {
  if (!m_join) {
    std::vector<std::vector<size_t>> runs;
    for (size_t i = 0; i < recordings.size(); ++i) runs.push_back({i});
    return runs;
  }
  std::vector<JoinCandidate> candidates;
  for (const ListedRecording& recording : recordings) candidates.push_back(CandidateFor(m_lib, recording));
  // Only AVI runs are cut by size; for the other formats the limit is the largest 64-bit value.
  return PlanRuns(candidates, m_format == ExportFormat::Avi ? kAviRunBytes : kUnlimitedRunBytes);
}

ExportReport RunExportJob::PlanAndRun(const std::vector<ListedRecording>& recordings,
                                      ExportProgress& progress) {
  return Run(recordings, Plan(recordings), progress);
}

ExportReport RunExportJob::Run(const std::vector<ListedRecording>& recordings,
                               const std::vector<std::vector<size_t>>& runs,
                               ExportProgress& progress) {
  ExportReport report;
  std::error_code ec;
  if (!fs::is_directory(m_outputFolder, ec)) fs::create_directory(m_outputFolder, ec);
  // Counts the recordings the runs name, not the whole list, so the progress range fits what is
  // exported.
  const int count = static_cast<int>(PlannedOrder(runs).size());
  if (count > 0) {
    progress.SetTotalRange(count);
    progress.SetCycleRange(kCycleSteps);
  }
  const std::array<CameraSink*, 2> sinks{m_sinks[0].get(), m_sinks[1].get()};
  CaseTwins caseTwins;
  int done = 0;
  // The cycle bar steps with the position: 0 shows 1, 1 shows 2, 2 shows 0, then again.
  auto moveProgress = [&](int position) {
    progress.SetTotalPos(position);
    progress.SetCyclePos((position + 1) % kCycleSteps);
  };
  for (const std::vector<size_t>& run : runs) {
    std::vector<std::string> names;
    for (size_t index : run) names.push_back(recordings.at(index).name);
    // Each pass must yield at least one result, since that is what shortens `names`. If ConvertRun
    // returns two results for three names, the third goes round again alone.
    while (!names.empty()) {
      // Recordings not yet begun get no result when the job is cancelled here. Nothing resets the
      // flag, so a later Run of the same job stops here too.
      if (m_cancel.load()) {
        report.cancelled = true;
        return report;
      }
      bool exportable = false;
      RecordingResult refused = Unexportable(names.front(), exportable);
      if (exportable && names.size() == 1) {
        if (const std::optional<std::string> earlier = caseTwins.EarlierTwinOf(names.front())) {
          exportable = false;
          refused.outcome = RecordingOutcome::RefusedName;
          refused.detail = CaseTwinRefusal(*earlier);
        }
      }
      std::vector<RecordingResult> results;
      if (exportable) {
        // The index ConvertRun reports counts from the front of the remaining names, so `done` is
        // added: with 4 done, index 1 is position 5.
        results = ConvertRun(m_lib, sinks, m_format, m_outputFolder, names, &m_cancel,
                             [&](size_t i) { moveProgress(done + static_cast<int>(i)); });
      } else {
        moveProgress(done);
        results.push_back(refused);
      }
      done += static_cast<int>(results.size());
      names.erase(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(results.size()));
      for (RecordingResult& r : results) report.recordings.push_back(std::move(r));
      // Only the last result needs a look, because a cancelled recording ends the run; its own
      // entry stays in the report.
      if (report.recordings.back().outcome == RecordingOutcome::Cancelled) {
        report.cancelled = true;
        return report;
      }
      // The pause after each recording that the plain export keeps (see ExportJob).
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Fills both bars at the end; a cancelled export returns earlier and leaves them where they
  // stood.
  if (count > 0) {
    progress.SetTotalPos(count);
    progress.SetCyclePos(kCycleSteps);
  }
  return report;
}
