#pragma once
// The export job of the window, kolvex-cli export and kolvex-cli watch: the chosen
// recordings checked by name, planned into runs (each recording alone, or joined with
// the ones it follows) and each run converted (ConvertRun) into the files of the chosen
// format, with the progress moved between recordings and told the bytes read of the
// recording in hand. Free of any window toolkit; the
// progress dialog and kolvex-cli run it on a worker thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "device/FileInfoRecord.h"
#include "export/ExportFormat.h"
#include "export/ExportReport.h"
#include "export/FolderListing.h"
#include "export/OutputNames.h"
#include "export/RunConverter.h"

class CRuvLib;
class VFileSystem;

// A chosen recording with what the card's list says of it.
struct ListedRecording {
  std::string name;     // as listed (device bytes)
  int32_t seconds = 0;  // length as listed
  uint64_t bytes = 0;   // size as listed
};

// Recordings known by name only (the window's ticked rows): nothing to join by.
std::vector<ListedRecording> ListedByName(const std::vector<std::string>& names);

// What the job writes: the format, and whether recordings that follow each other are
// joined into one file per camera.
struct ExportChoice {
  ExportFormat format = ExportFormat::Avi;
  bool join = false;
};

class ExportJob {
 public:
  // Makes the sink of camera 0 (front) or 1 (rear); the job keeps both for its life.
  // For ExportFormat::CombinedMp4 camera 0's sink takes both cameras and camera 1's is
  // not used (it may be none).
  using SinkFactory = std::function<std::unique_ptr<CameraSink>(int camera)>;

  // Without a factory the job writes AVI files through writers of its own.
  ExportJob(CRuvLib& lib, std::filesystem::path outputFolder, ExportChoice choice = {},
            SinkFactory makeSink = {});
  ~ExportJob();
  ExportJob(const ExportJob&) = delete;
  ExportJob& operator=(const ExportJob&) = delete;

  // The runs, as indexes in `recordings`, in export order. When joining, asks the card for
  // each recording's file information (kept for Run, which then asks no more) and decides
  // by it and the listing; Run splits a run further where a recording's cameras open with
  // other parameter sets. Without joining every recording is a run of its own.
  std::vector<std::vector<size_t>> Plan(const std::vector<ListedRecording>& recordings);

  // Exports `recordings` run by run as `runs` (from Plan) orders them. The report has
  // one result per recording taken in hand, in PlannedOrder(runs). Creates the output
  // folder (one level) when it is missing; a folder that cannot be made shows up as each
  // recording's own failure. Each recording's name is checked first, in this order: a
  // name without a category letter is Skipped; RefusedName are a name unsafe as a file
  // name or one that other files' names could equal (CheckOutputName), a name taken in
  // hand before in this job (the card lists it twice), and a name whose files would
  // differ only in letter case from a name the output folder lists, read when the job
  // starts, or from a file this job has put there (Windows would keep one file for
  // both). Before the first recording, the temporary files killed exports left in the
  // folder are removed (RemoveAbandonedTemporaryFiles). Not to be run twice at once.
  ExportReport Run(const std::vector<ListedRecording>& recordings,
                   const std::vector<std::vector<size_t>>& runs, ExportProgress& progress);

  // Plans and runs: the report's order is the plan's.
  ExportReport Run(const std::vector<ListedRecording>& recordings, ExportProgress& progress);

  // Asks a running (or the next) Run to stop: the recording in hand is abandoned before
  // its next frame and its files are removed; no further recording is started. Any
  // thread; the job stays cancelled.
  void Cancel() { m_cancel.store(true); }

  // Asked before the output folder is made and before each recording is started: empty
  // while the folder may be written, else why not. The job then starts nothing more and
  // gives the reason in the report's stoppedBecause. kolvex-cli watch checks that its
  // folder is still the one on the disk it was on (a backup disk unmounted leaves an
  // empty mount point that must not be written). Set before Run.
  using FolderCheck = std::function<std::string()>;
  void SetFolderCheck(FolderCheck check) { m_folderCheck = std::move(check); }

 private:
  // Asks the folder check; true (the reason in `report`) when it refuses the folder.
  bool FolderRefused(ExportReport& report) const;
  std::vector<RecordingResult> ExportRun(const std::vector<ListedRecording>& names, int done,
                                         ExportProgress& progress);

  CRuvLib& m_lib;
  std::filesystem::path m_outputFolder;
  ExportChoice m_choice;
  std::array<std::unique_ptr<CameraSink>, 2> m_sinks;
  // The output folder's names, as read when Run starts and with the files put in since.
  FolderListing m_folderNames;
  std::set<std::string> m_takenNames;  // listed names taken in hand by this Run
  // The card's file information of each recording Plan asked for (none: not on the card),
  // handed to the conversion so that the card is asked once per recording; Run forgets it.
  std::map<std::string, std::optional<FileInfoRecord>> m_plannedInfo;
  FolderCheck m_folderCheck;
  // Set by Cancel (any thread), read by Run and the conversion between frames.
  std::atomic<bool> m_cancel{false};
};

// The order in which a plan exports: its runs one after another.
std::vector<size_t> PlannedOrder(const std::vector<std::vector<size_t>>& runs);

// Makes the output file of one AVI writer; the writer owns it. Tests hand in files that
// fail like a full disk.
using FileFactory = std::function<std::unique_ptr<VFileSystem>()>;

// The sinks of an AVI export whose writers write through the files `makeFile` makes.
ExportJob::SinkFactory AviSinks(FileFactory makeFile);
