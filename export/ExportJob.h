#pragma once
// The export job of the window, kolvex-cli export and kolvex-cli watch, and their only
// way to export: one request in (the recordings and the settings), one report out. The
// job makes the output folder and the sinks of the settings' format, passes over the
// recordings already saved when asked, checks each recording's name, plans the runs
// (each recording alone, or joined with the ones it follows), converts each run
// (ConvertRun) and reports each result with its recording, with the progress moved
// between recordings and told the bytes read of the recording in hand. Free of any
// window toolkit; the progress dialog and kolvex-cli run it on a worker thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "device/FileInfoRecord.h"
#include "export/CardFileInfo.h"
#include "export/ClipRange.h"
#include "export/ExportFormat.h"
#include "export/ExportReport.h"
#include "export/ExportRequest.h"
#include "export/ExportSinks.h"
#include "export/FolderListing.h"
#include "export/OutputNames.h"
#include "export/RunConverter.h"

class CRuvLib;
class VFileSystem;

class ExportJob {
 public:
  // The sinks write through the files `makeFile` makes (plain files without one).
  explicit ExportJob(CRuvLib& lib, FileFactory makeFile = {});
  ~ExportJob();
  ExportJob(const ExportJob&) = delete;
  ExportJob& operator=(const ExportJob&) = delete;

  // The runs of `request`, as indexes in its recordings, in export order. When joining,
  // asks the card for each recording's file information not asked yet in this Run (kept
  // for the conversion, which then asks no more) and decides by it and the listing; Run splits a
  // run further where a recording's cameras open with other parameter sets. Without joining every
  // recording is a run of its own.
  std::vector<std::vector<size_t>> Plan(const ExportRequest& request);

  // Exports the request. Makes the output folder as the settings say; a folder that
  // cannot be made ends the job before any recording (the report's folderError). Passes
  // over, when the settings ask, the recordings already saved (SavedAmong; the report's
  // alreadySaved), then exports the rest run by run in the plan's order: the report has
  // one result per recording taken in hand, in that order, each with its recording, and
  // `progress` is told that order before the first. Each recording's name is checked
  // first, in this order: a
  // name without a category letter is Skipped; RefusedName are a name unsafe as a file
  // name or one that other files' names could equal (CheckOutputName), a name taken in
  // hand before in this job (the card lists it twice), and a name whose files would
  // differ only in letter case from a name the output folder lists, read when the job
  // starts, or from a file this job has put there (Windows would keep one file for
  // both). Before the first recording, the temporary files killed exports left in the
  // folder are removed (RemoveAbandonedTemporaryFiles). Not to be run twice at once.
  ExportReport Run(const ExportRequest& request, ExportProgress& progress);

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
  // Makes the folder; false (the error in `report`) when it cannot be made.
  bool MakeFolder(ExportReport& report) const;
  // The recordings of the request still to export; the saved ones go into `report`.
  std::vector<ListedRecording> NotYetSaved(const ExportRequest& request, ExportReport& report);
  // With a range: each run cut to the recordings it touches (m_clips), the saved clips
  // passed over when asked; then RunPlanned.
  ExportReport RunClips(const ExportRequest& request, ExportReport report,
                        ExportProgress& progress);
  // The card's file information of `recording`, asked once per job.
  const std::optional<FileInfoRecord>& InfoOf(const ListedRecording& recording);
  ExportReport RunPlanned(const std::vector<ListedRecording>& recordings,
                          const std::vector<std::vector<size_t>>& runs, ExportReport report,
                          ExportProgress& progress);
  std::vector<RecordingResult> ExportRun(const std::vector<ListedRecording>& names, int done,
                                         ExportProgress& progress, const ClipRange* clip);

  CRuvLib& m_lib;
  FileFactory m_makeFile;
  ExportSettings m_settings;  // of the request in hand
  std::array<std::unique_ptr<CameraSink>, 2> m_sinks;
  // The output folder's names, as read when Run starts and with the files put in since.
  FolderListing m_folderNames;
  std::set<std::string> m_takenNames;  // listed names taken in hand by this Run
  // The card's file information of each recording the saved rule or Plan asked for,
  // handed to the conversion so that the card is asked once per recording; Run forgets it
  // when it starts and ends.
  CardFileInfo m_cardInfo;
  // With a range, by run of the plan in hand: the clip of it, or why none can be cut.
  std::vector<ClipPlan> m_clips;
  FolderCheck m_folderCheck;
  // Set by Cancel (any thread), read by Run and the conversion between frames.
  std::atomic<bool> m_cancel{false};
};
