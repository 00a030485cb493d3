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
  Selection fresh = AllShownRecordings(listing);
  const Selection saved =
      TakeSavedRecordings(m_lib, m_folder, fresh, m_settings.format, m_settings.join);
  if (fresh.empty()) {
    m_listener.OnCardLoaded(drive, fresh, saved.size());
    return kExitOk;
  }
  const bool avi = m_settings.format == ExportFormat::Avi;
  ExportJob job(m_lib, m_folder, m_settings.Choice(),
                avi ? AviSinks(m_makeFile) : SinksFor(m_settings));
  job.SetFolderCheck([this] { return FolderRefusal(); });
  // In the job's order, so that the progress and the summary name each result.
  const std::vector<ListedRecording> recordings = ListedRecordings(fresh, listing);
  const std::vector<std::vector<size_t>> runs = job.Plan(recordings);
  fresh = InOrder(fresh, PlannedOrder(runs));
  m_listener.OnCardLoaded(drive, fresh, saved.size());
  const ExportReport report =
      RunUntilStopped([&] { return job.Run(recordings, runs, m_listener.Progress()); },
                      [&] { job.Cancel(); }, stopRequested);
  m_listener.OnExported(report, fresh);
  folderLost = !report.stoppedBecause.empty();
  return ExportStatus(report);
}
