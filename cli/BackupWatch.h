#pragma once
// BackupWatch: backs up every recorder card that is inserted. It waits for a card
// through the device watch (CSchedule, which asks the library once a second), loads the
// card's lists as the window does, exports in the chosen format each recording that the
// output folder does not hold yet (the job's saved rule, SavedAmong), and waits for the card
// to be removed before it looks for the next one. Free of any terminal: a listener hears what
// happens, and kolvex-cli watch prints it.
//
// The output folder is the one there when Run starts, on the file system it is on then.
// A backup disk unmounted under the watch leaves its empty mount point behind on the system
// disk: before each card the folder is checked, and while it is gone or on another file
// system the card waits rather than fill the system disk (or a folder made anew).
//
// Threads: Run blocks its caller. The export job runs on a thread of its own and calls
// the listener's progress and OnCardLoaded there, while Run's thread only waits for it;
// every other listener call comes from Run's thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "cli/ExportRun.h"
#include "core/RecordingListing.h"
#include "export/ExportJob.h"
#include "export/ExportRequest.h"
#include "export/ExportSinks.h"

class CRuvLib;

class BackupListener {
 public:
  virtual ~BackupListener() = default;
  // No card is attached (said once each time the watch starts waiting).
  virtual void OnWaitingForCard() {}
  // A card's lists loaded: `fresh` is about to be exported in this order (it may be
  // empty), `alreadySaved` recordings of the card are in the output folder.
  virtual void OnCardLoaded(uint8_t /*drive*/, const std::vector<ListedRecording>& /*fresh*/,
                            size_t /*alreadySaved*/) {}
  // The output folder is gone, or stands on another file system than at the start: the
  // card waits until it is back (said once per card; nothing is loaded meanwhile).
  virtual void OnWaitingForFolder(uint8_t /*drive*/) {}
  // The card's lists did not load; nothing is exported from this insertion.
  virtual void OnLoadFailed(uint8_t /*drive*/, const std::string& /*why*/) {}
  // The progress of the export of the `fresh` announced last, used on the job's thread
  // until OnExported.
  virtual ExportProgress& Progress() = 0;
  // The export of a card with new recordings has ended.
  virtual void OnExported(const ExportReport& /*report*/) {}
  // The card has been handled; the watch waits for it to go.
  virtual void OnWaitingForRemoval() {}
};

struct BackupResult {
  bool watchStarted = true;  // false: the device watch thread could not be started
  bool stopped = false;      // ended on a stop request
  int status = 0;            // the export status of the last card handled (kExitOk if none)
};

// Which file system holds a folder (FolderFileSystem); tests hand in a scripted one.
using FolderFileSystemProbe =
    std::function<std::optional<uint64_t>(const std::filesystem::path& folder)>;

class BackupWatch {
 public:
  // The period at which Run reads the device watch's drive number and asks for a stop.
  static constexpr int kTickMs = 100;

  // `lib` must be bound and outlive the watch; `listener` too. `folder` must be there when
  // Run starts (kolvex-cli watch makes it). `settings`: what each card's export writes,
  // and so which files count as saved.
  BackupWatch(CRuvLib& lib, std::filesystem::path folder, BackupListener& listener,
              ExportSettings settings = {});

  // The output files the export writes through (tests pull the card mid-write with it).
  void SetFileFactory(FileFactory makeFile) { m_makeFile = std::move(makeFile); }
  void SetFolderProbe(FolderFileSystemProbe probe) { m_probeFolder = std::move(probe); }

  // Watches until `stopRequested` answers true (asked every tick, and during an export
  // every 50 ms: the recording in hand is then abandoned and its files removed), or,
  // with `once`, until the first card has been handled.
  BackupResult Run(bool once, const StopCheck& stopRequested);

 private:
  enum class FolderWait { Ready, CardGone, Stopped };

  // True when the output folder is there, on the file system it was on at the start.
  bool FolderInPlace() const;
  // Empty while FolderInPlace, else why the export may not write there (the job's
  // folder check, asked before each recording).
  std::string FolderRefusal() const;
  // Returns once the folder is in place, the card is gone or a stop is requested.
  FolderWait WaitForFolder(uint8_t drive, const std::function<bool()>& cardThere,
                           const StopCheck& stopRequested);
  // Loads the lists, exports what is new; returns the export status. `folderLost`: the
  // folder went during the export, which then started no further recording.
  int BackUpCard(uint8_t drive, const StopCheck& stopRequested, bool& folderLost);

  CRuvLib& m_lib;
  std::filesystem::path m_folder;
  BackupListener& m_listener;
  ExportSettings m_settings;
  FileFactory m_makeFile;
  FolderFileSystemProbe m_probeFolder;
  std::optional<uint64_t> m_folderFileSystem;  // the output folder's at the start of Run
  PartitionSizes m_partitions;                 // kept from load to load, as the window keeps them
};
