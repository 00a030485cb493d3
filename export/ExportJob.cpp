#include "export/ExportJob.h"

#include <chrono>
#include <map>
#include <system_error>
#include <thread>

#include "export/AviWriter.h"
#include "export/OutputNames.h"
#include "export/RecordingConverter.h"
#include "i18n/Translate.h"
#include "platform/TextEncoding.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCycleSteps = 3;

// The result for a name that differs from an earlier one of the job only in letter
// case: Windows would write both into one file, the second over the first.
RecordingResult RefusedCaseTwin(const std::string& name, const std::string& earlier) {
  RecordingResult result;
  result.name = name;
  result.outcome = RecordingOutcome::RefusedName;
  result.detail = CaseTwinRefusal(earlier);
  return result;
}

}  // namespace

ExportJob::ExportJob(CRuvLib& lib, fs::path outputFolder, FileFactory makeFile)
    : m_lib(lib), m_outputFolder(std::move(outputFolder)) {
  for (auto& writer : m_writers) {
    writer = std::make_unique<CAVIWriter>(makeFile ? makeFile().release() : nullptr);
  }
}

ExportJob::~ExportJob() = default;

ExportReport ExportJob::Run(const std::vector<std::string>& names, ExportProgress& progress) {
  ExportReport report;
  std::error_code ec;
  // A folder that cannot be made shows up as each recording's own failure.
  if (!fs::is_directory(m_outputFolder, ec)) fs::create_directory(m_outputFolder, ec);

  const int count = static_cast<int>(names.size());
  if (count > 0) {
    progress.SetTotalRange(count);
    progress.SetCycleRange(kCycleSteps);
  }
  // The first name of the job under each Windows file-name key.
  CaseTwins caseTwins;
  for (int i = 0; i < count; ++i) {
    if (m_cancel.load()) {
      report.cancelled = true;
      break;
    }
    progress.SetTotalPos(i);
    progress.SetCyclePos((i + 1) % kCycleSteps);
    if (const std::optional<std::string> earlier = caseTwins.EarlierTwinOf(names[i])) {
      report.recordings.push_back(RefusedCaseTwin(names[i], *earlier));
    } else {
      report.recordings.push_back(ConvertRecording(m_lib, *m_writers[0], *m_writers[1],
                                                   m_outputFolder, names[i], &m_cancel));
    }
    if (report.recordings.back().outcome == RecordingOutcome::Cancelled) {
      report.cancelled = true;
      break;
    }
    if (i == count - 1) {
      progress.SetTotalPos(count);
      progress.SetCyclePos(kCycleSteps);
    }
    // The recorder tool's pause after each recording, kept because the maker's library
    // may rely on a gap between one playback and the next. It also lets the watch and
    // list-loading threads reach the library between recordings; it costs 1 ms each.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return report;
}
