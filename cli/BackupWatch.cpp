#include "cli/BackupWatch.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "cli/CardSession.h"
#include "common/Format.h"
#include "core/CardPresence.h"
#include "device/RuvBinding.h"
#include "device/Schedule.h"
#include "i18n/Translate.h"
#include "platform/Folders.h"

namespace {

// The device watch's notify callback: counts its cycles (the data is a std::atomic<int>).
void CountCycle(const LocalTime*, uint32_t, void* cycles) {
  static_cast<std::atomic<int>*>(cycles)->fetch_add(1);
}

// Tells the listener of the card's recordings once the job knows which are new, then
// passes the progress on.
class CardProgress : public ExportProgress {
 public:
  CardProgress(BackupListener& listener, uint8_t drive) : m_listener(listener), m_drive(drive) {}

  void StartJob(const std::vector<ListedRecording>& exportOrder,
                const std::vector<ListedRecording>& alreadySaved) override {
    m_listener.OnCardLoaded(m_drive, exportOrder, alreadySaved.size());
    m_listener.Progress().StartJob(exportOrder, alreadySaved);
  }
  void SetTotalRange(int maximum) override { m_listener.Progress().SetTotalRange(maximum); }
  void SetTotalPos(int position) override { m_listener.Progress().SetTotalPos(position); }
  void SetCycleRange(int maximum) override { m_listener.Progress().SetCycleRange(maximum); }
  void SetCyclePos(int position) override { m_listener.Progress().SetCyclePos(position); }
  void SetRecordingBytes(uint64_t read, uint64_t listed) override {
    m_listener.Progress().SetRecordingBytes(read, listed);
  }

 private:
  BackupListener& m_listener;
  uint8_t m_drive;
};

}  // namespace

BackupWatch::BackupWatch(CRuvLib& lib, std::filesystem::path folder, BackupListener& listener,
                         ExportSettings settings)
    : m_lib(lib),
      m_folder(std::move(folder)),
      m_listener(listener),
      m_settings(settings),
      m_probeFolder(FolderFileSystem) {}

bool BackupWatch::FolderInPlace() const {
  const std::optional<uint64_t> now = m_probeFolder(m_folder);
  return now && now == m_folderFileSystem;
}

BackupWatch::FolderWait BackupWatch::WaitForFolder(uint8_t drive,
                                                   const std::function<bool()>& cardThere,
                                                   const StopCheck& stopRequested) {
  bool announced = false;
  for (;;) {
    if (stopRequested && stopRequested()) return FolderWait::Stopped;
    if (FolderInPlace()) return FolderWait::Ready;
    if (!cardThere()) return FolderWait::CardGone;
    if (!announced) m_listener.OnWaitingForFolder(drive);
    announced = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
  }
}

BackupResult BackupWatch::Run(bool once, const StopCheck& stopRequested) {
  BackupResult result;
  m_folderFileSystem = m_probeFolder(m_folder);
  // Written by the watch thread after each cycle, read here: until the first cycle the
  // drive number is only the 0 of the start, which would announce a missing card.
  std::atomic<int> cycles{0};
  CSchedule schedule;  // declared after `cycles`, so it is stopped before `cycles` goes
  if (!schedule.StartWatch(&m_lib, &CountCycle, &cycles)) {
    result.watchStarted = false;
    result.status = kExitFailed;
    return result;
  }
  // The window's arrival and removal machine, ticked with the watch's drive number.
  CardPresence cardState;
  bool waitingAnnounced = false;
  for (;;) {
    if (stopRequested && stopRequested()) {
      result.stopped = true;
      return result;
    }
    // The cycle count first: a counted cycle has stored its drive number before.
    const bool checked = cycles.load() > 0;
    const uint8_t drive = schedule.DriveNumber();
    switch (checked ? cardState.Tick(drive) : CardTickAction::None) {
      case CardTickAction::ClearLists:
        if (!waitingAnnounced) m_listener.OnWaitingForCard();
        waitingAnnounced = true;
        break;
      case CardTickAction::LoadCard: {
        waitingAnnounced = false;
        const FolderWait folder = WaitForFolder(
            drive, [&schedule] { return schedule.DriveNumber() != 0; }, stopRequested);
        if (folder == FolderWait::Stopped) {
          result.stopped = true;
          return result;
        }
        // A card pulled meanwhile: the machine sees the removal at the next tick.
        if (folder == FolderWait::CardGone) break;
        bool folderLost = false;
        result.status = BackUpCard(drive, stopRequested, folderLost);
        if (stopRequested && stopRequested()) {
          result.stopped = true;
          return result;
        }
        // The folder went during the export: the card waits for it again, and what was
        // not saved yet is exported once it is back.
        if (folderLost) {
          cardState.SetLoadPending();
          break;
        }
        if (once) return result;
        m_listener.OnWaitingForRemoval();
        break;
      }
      case CardTickAction::None: break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
  }
}

std::string BackupWatch::FolderRefusal() const {
  if (FolderInPlace()) return "";
  return Format(Translate("the output folder %s is gone, or on another disk than when the watch "
                          "started"),
                m_folder.u8string().c_str());
}

int BackupWatch::BackUpCard(uint8_t drive, const StopCheck& stopRequested, bool& folderLost) {
  RecordingListing listing;
  const ListingResult loaded = LoadRecordingListing(m_lib, m_partitions, listing);
  if (loaded != ListingResult::Loaded) {
    m_listener.OnLoadFailed(drive, ListingFailureText(loaded));
    return kExitFailed;
  }
  ExportRequest request{AllShownRecordings(listing), m_settings};
  request.settings.skipSaved = true;
  request.settings.folder = m_folder;
  ExportJob job(m_lib, m_makeFile);
  job.SetFolderCheck([this] { return FolderRefusal(); });
  CardProgress progress(m_listener, drive);
  const ExportReport report = RunUntilStopped(job, request, progress, stopRequested);
  if (!report.planned.empty()) m_listener.OnExported(report);
  folderLost = !report.stoppedBecause.empty();
  return ExportStatus(report);
}
