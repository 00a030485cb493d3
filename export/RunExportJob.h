#pragma once
// The export job of kolvex-cli's --format and --join: the chosen recordings planned into
// runs (each recording alone, or joined with the ones it follows) and each run converted
// into one file per camera, AVI through our own writer or MP4 through the sinks the
// caller hands in. The plain AVI export of single recordings stays with ExportJob.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "export/ExportFormat.h"
#include "export/ExportJob.h"
#include "export/RunConverter.h"

class CAVIWriter;
class CRuvLib;

// A chosen recording with what the card's list says of it.
struct ListedRecording {
  std::string name;     // as listed (device bytes)
  int32_t seconds = 0;  // length as listed
  uint64_t bytes = 0;   // size as listed
};

class RunExportJob {
 public:
  // Makes the sink of camera 0 (front) or 1 (rear); the job keeps both for its life.
  using SinkFactory = std::function<std::unique_ptr<CameraSink>(int camera)>;

  // Without a factory the job writes AVI files through writers of its own.
  RunExportJob(CRuvLib& lib, std::filesystem::path outputFolder, ExportFormat format, bool join,
               SinkFactory makeSink = {});
  ~RunExportJob();
  RunExportJob(const RunExportJob&) = delete;
  RunExportJob& operator=(const RunExportJob&) = delete;

  // The runs, as indexes in `recordings`, in export order (asks the card for each
  // recording's cameras when joining). Without join every recording is a run of its own.
  std::vector<std::vector<size_t>> Plan(const std::vector<ListedRecording>& recordings);

  // Exports `recordings` run by run as `runs` (from Plan) orders them. The report has
  // one result per recording taken in hand, in PlannedOrder(runs). Creates the output
  // folder (one level) when it is missing. Not to be run twice at once.
  ExportReport Run(const std::vector<ListedRecording>& recordings,
                   const std::vector<std::vector<size_t>>& runs, ExportProgress& progress);

  // Plans and runs: the report's order is the plan's.
  ExportReport PlanAndRun(const std::vector<ListedRecording>& recordings, ExportProgress& progress);

  // As ExportJob::Cancel.
  void Cancel() { m_cancel.store(true); }

 private:
  CRuvLib& m_lib;
  std::filesystem::path m_outputFolder;
  ExportFormat m_format;
  bool m_join;
  std::unique_ptr<CAVIWriter> m_aviWriters[2];
  std::array<std::unique_ptr<CameraSink>, 2> m_sinks;
  std::atomic<bool> m_cancel{false};
};

// The order in which a plan exports: its runs one after another.
std::vector<size_t> PlannedOrder(const std::vector<std::vector<size_t>>& runs);
