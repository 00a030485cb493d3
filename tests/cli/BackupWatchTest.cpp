// The watch that backs up each inserted card, driven in process: the real device watch
// and stand-in library, card images moved into and out of the slot that RUVLIB_CARD
// names, every exported file read back by ffprobe and decoded by ffmpeg.

#include "cli/BackupWatch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <optional>
#include <thread>

#ifndef _WIN32
#include <sched.h>
#include <sys/mount.h>
#endif

#include "cli/CardSession.h"
#include "device/RuvBinding.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/support/BuildFolders.h"
#include "tests/support/CardImages.h"
#include "tests/support/Files.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using namespace exporttest;
using namespace testsupport;
using Strings = std::vector<std::string>;

namespace {

constexpr int kEventWaitSeconds = 120;  // against a hang only

// What the watch tells its listener, one line per event.
class EventLog : public BackupListener {
 public:
  void OnWaitingForCard() override { Note("waiting"); }
  void OnCardLoaded(uint8_t drive, const std::vector<ListedRecording>& fresh,
                    size_t alreadySaved) override {
    Note("card " + std::to_string(drive) + ": " + std::to_string(fresh.size()) + " new, " +
         std::to_string(alreadySaved) + " saved");
  }
  void OnWaitingForFolder(uint8_t drive) override {
    Note("card " + std::to_string(drive) + ": waiting for the folder");
  }
  void OnLoadFailed(uint8_t, const std::string& why) override { Note("load failed: " + why); }
  ExportProgress& Progress() override { return m_progress; }
  void OnExported(const ExportReport& report) override {
    std::string line = "exported:";
    for (const RecordingResult& r : report.recordings) {
      line += " " + r.recording.shownName + " " + OutcomeText(r.outcome) + ",";
    }
    Note(line);
  }
  void OnWaitingForRemoval() override { Note("removal"); }

  // Waits until `count` events have come; false after the hang bound.
  bool WaitForEvents(size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(kEventWaitSeconds),
                              [&] { return m_events.size() >= count; });
  }
  Strings Events() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
  }
  // The events after a first "waiting": with the card in the slot from the start, the
  // device watch's first cycle may fall in second 0 of a minute and skip its check.
  Strings EventsAfterStart() {
    Strings events = Events();
    if (!events.empty() && events.front() == "waiting") events.erase(events.begin());
    return events;
  }

 private:
  void Note(const std::string& event) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_events.push_back(event);
    }
    m_changed.notify_all();
  }

  ExportProgress m_progress;
  std::mutex m_mutex;  // guards m_events, written by the watch's threads, read by the test
  std::condition_variable m_changed;
  Strings m_events;
};

// A recording of real media: 4 s of front video (60 frames), of rear video (40 frames)
// unless `withRear` is false, and of audio.
std::string Recording(int category, const std::string& name, bool withRear = true) {
  MediaStreams streams;
  streams.rear = withRear;
  return MediaRecording(category, name, streams);
}

const Strings kCardAFiles = {"E0001_F.avi", "E0001_R.avi", "M0003_F.avi", "R0002_F.avi",
                             "R0002_R.avi"};

class BackupWatchTest : public testing::Test {
 protected:
  void SetUp() override {
    // The slot stays empty until a card image is renamed onto it.
    m_cardEnv.Set(m_slot.string());
    fs::create_directories(m_out);  // as kolvex-cli watch makes it before the watch starts
    ASSERT_EQ(m_lib.Load(BinDir().string()), 1) << m_lib.LastError();
    m_cardA = MakeCard(m_dir.Path(),
                       Recording(0, "E0001") + Recording(1, "R0002") + Recording(3, "M0003", false),
                       "a.img");
  }
  void TearDown() override { Stop(); }

  void Insert(const fs::path& card) {
    m_inserted = card;
    fs::rename(card, m_slot);
  }
  void Pull() { fs::rename(m_slot, m_inserted); }

  // The folder's file system as the watch sees it, through a scripted probe.
  void ScriptFolder() {
    m_watch.SetFolderProbe([this](const fs::path&) {
      std::lock_guard<std::mutex> lock(m_folderMutex);
      return m_folderFileSystem;
    });
  }
  void SetFolderFileSystem(std::optional<uint64_t> fileSystem) {
    std::lock_guard<std::mutex> lock(m_folderMutex);
    m_folderFileSystem = fileSystem;
  }

  // The folder away (`away`: what the probe then says) when a card comes: the card
  // waits unloaded and nothing is written; pulled meanwhile it is given up; the next one
  // waits again, and is exported once the folder is back on its file system.
  void ExpectCardWaitsWhileTheFolderIsAway(std::optional<uint64_t> away) {
    ScriptFolder();
    Start();
    EXPECT_EQ(Next(1), Strings{"waiting"});
    SetFolderFileSystem(away);
    Insert(m_cardA);
    EXPECT_EQ(Next(1), Strings{"card 1: waiting for the folder"});
    Pull();
    EXPECT_EQ(Next(1), Strings{"waiting"});
    Insert(m_cardA);
    EXPECT_EQ(Next(1), Strings{"card 1: waiting for the folder"});
    EXPECT_EQ(ListFolder(m_out), Strings{});
    SetFolderFileSystem(kStartFileSystem);
    EXPECT_EQ(Next(3), (Strings{"card 1: 3 new, 0 saved",
                                "exported: E0001 saved, R0002 saved, M0003 saved,", "removal"}));
    EXPECT_EQ(ListFolder(m_out), kCardAFiles);
    Stop();
    EXPECT_TRUE(m_result.stopped);
  }

  void Start(bool once = false) {
    m_thread = std::thread(
        [this, once] { m_result = m_watch.Run(once, [this] { return m_stop.load(); }); });
  }
  void Stop() {
    m_stop.store(true);
    if (m_thread.joinable()) m_thread.join();
  }
  // Waits for the watch's next `count` events and returns them.
  Strings Next(size_t count) {
    const size_t want = m_seen + count;
    EXPECT_TRUE(m_log.WaitForEvents(want)) << "the watch did not get on";
    Strings events = m_log.Events();
    if (events.size() < want) return {};
    Strings next(events.begin() + static_cast<long>(m_seen),
                 events.begin() + static_cast<long>(want));
    m_seen = want;
    return next;
  }

  // Every file a whole AVI: the camera's H.264 and 8 kHz mono PCM, decoded without an
  // error into as many pictures as the media hold.
  void ExpectWhole(const Strings& files) {
    for (const std::string& name : files) {
      const fs::path file = m_out / name;
      SCOPED_TRACE(file.string());
      const bool front = name.find("_F.avi") != std::string::npos;
      const std::vector<ProbedStream> streams = Probe(file);
      ASSERT_EQ(streams.size(), 3u);
      EXPECT_EQ(streams[0].codecName, "h264");
      EXPECT_EQ(streams[0].width, front ? 320 : 160);
      EXPECT_EQ(streams[1].codecName, "pcm_s16le");
      EXPECT_EQ(streams[1].sampleRate, 8000);
      EXPECT_EQ(DecodeErrors(file), "");
      EXPECT_EQ(DecodedVideoFrames(file), front ? 60 : 40);
    }
  }

  TempDir m_dir;
  fs::path m_slot = m_dir / "slot.img";
  fs::path m_out = m_dir / "VarevOzi";
  fs::path m_cardA;
  fs::path m_inserted;
  ScopedEnv m_cardEnv{"RUVLIB_CARD", std::nullopt};
  CRuvLib m_lib;  // after the variable: unbound before it is restored
  EventLog m_log;
  BackupWatch m_watch{m_lib, m_out, m_log};
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
  BackupResult m_result;
  size_t m_seen = 0;
  static constexpr uint64_t kStartFileSystem = 1;
  std::mutex m_folderMutex;  // guards m_folderFileSystem, read by the watch's thread
  std::optional<uint64_t> m_folderFileSystem = kStartFileSystem;
};

// First insertion: everything; the same card again: nothing, and the files are not
// touched; a card with one more recording: only that one.
TEST_F(BackupWatchTest, ExportsEachRecordingOnce) {
  const fs::path cardB = MakeCard(m_dir.Path(),
                                  Recording(0, "E0001") + Recording(1, "R0002") +
                                      Recording(3, "M0003", false) + Recording(2, "P0004"),
                                  "b.img");
  Start();
  EXPECT_EQ(Next(1), Strings{"waiting"});

  Insert(m_cardA);
  EXPECT_EQ(Next(3), (Strings{"card 1: 3 new, 0 saved",
                              "exported: E0001 saved, R0002 saved, M0003 saved,", "removal"}));
  EXPECT_EQ(ListFolder(m_out), kCardAFiles);
  ExpectWhole(kCardAFiles);
  const auto writtenAt = fs::last_write_time(m_out / "E0001_F.avi");

  Pull();
  EXPECT_EQ(Next(1), Strings{"waiting"});
  Insert(m_cardA);
  EXPECT_EQ(Next(2), (Strings{"card 1: 0 new, 3 saved", "removal"}));
  EXPECT_EQ(fs::last_write_time(m_out / "E0001_F.avi"), writtenAt);

  Pull();
  EXPECT_EQ(Next(1), Strings{"waiting"});
  Insert(cardB);
  EXPECT_EQ(Next(3), (Strings{"card 1: 1 new, 3 saved", "exported: P0004 saved,", "removal"}));
  Strings all = kCardAFiles;
  all.insert(all.begin() + 3, {"P0004_F.avi", "P0004_R.avi"});
  EXPECT_EQ(ListFolder(m_out), all);
  ExpectWhole({"P0004_F.avi", "P0004_R.avi"});
  EXPECT_EQ(fs::last_write_time(m_out / "E0001_F.avi"), writtenAt);

  Stop();
  EXPECT_TRUE(m_result.stopped);
}

// The card pulled in the middle of a recording: that recording is cut short (what was
// read stays under partial names only) and the ones after it fail; the next insertion
// exports exactly those, and every final file ends up whole.
TEST_F(BackupWatchTest, CardPulledMidExportIsFinishedAtTheNextInsertion) {
  auto trigger = std::make_shared<WriteTrigger>();
  trigger->pathPart = "R0002_F";
  trigger->afterBytes = 100000;
  trigger->action = [this] { Pull(); };
  m_watch.SetFileFactory([trigger](int) { return std::make_unique<TriggeringFile>(trigger); });
  Start();
  EXPECT_EQ(Next(1), Strings{"waiting"});

  Insert(m_cardA);
  EXPECT_EQ(Next(3), (Strings{"card 1: 3 new, 0 saved",
                              "exported: E0001 saved, R0002 cut short, M0003 failed,", "removal"}));
  EXPECT_TRUE(trigger->fired);
  const Strings partial = {"R0002-partial_F.avi", "R0002-partial_R.avi"};
  EXPECT_EQ(ListFolder(m_out), (Strings{"E0001_F.avi", "E0001_R.avi", partial[0], partial[1]}));

  EXPECT_EQ(Next(1), Strings{"waiting"});
  Insert(m_cardA);
  EXPECT_EQ(Next(3),
            (Strings{"card 1: 2 new, 1 saved", "exported: R0002 saved, M0003 saved,", "removal"}));
  Strings files = kCardAFiles;
  files.insert(files.end(), partial.begin(), partial.end());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(ListFolder(m_out), files);
  ExpectWhole(kCardAFiles);
}

// A stop request during an export ends the watch with whole files only: the recording
// in hand is abandoned (or finished, when the request comes after its last frame), no
// later recording is started, no temporary file is left.
TEST_F(BackupWatchTest, StopDuringExportLeavesOnlyWholeFiles) {
  auto trigger = std::make_shared<WriteTrigger>();
  trigger->pathPart = "R0002_F";
  trigger->afterBytes = 100000;
  trigger->action = [this] { m_stop.store(true); };
  m_watch.SetFileFactory([trigger](int) { return std::make_unique<TriggeringFile>(trigger); });
  Insert(m_cardA);
  Start();
  m_thread.join();

  EXPECT_TRUE(trigger->fired);
  EXPECT_TRUE(m_result.stopped);
  const Strings events = m_log.EventsAfterStart();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], "card 1: 3 new, 0 saved");
  // The job stops within a poll of the request: R0002 and even M0003 may be done by then.
  const std::map<std::string, Strings> outcomes = {
      {"exported: E0001 saved, R0002 interrupted,", {"E0001_F.avi", "E0001_R.avi"}},
      {"exported: E0001 saved, R0002 saved,",
       {"E0001_F.avi", "E0001_R.avi", "R0002_F.avi", "R0002_R.avi"}},
      {"exported: E0001 saved, R0002 saved, M0003 interrupted,",
       {"E0001_F.avi", "E0001_R.avi", "R0002_F.avi", "R0002_R.avi"}},
      {"exported: E0001 saved, R0002 saved, M0003 saved,", kCardAFiles},
  };
  const auto expected = outcomes.find(events[1]);
  ASSERT_NE(expected, outcomes.end()) << events[1];
  EXPECT_EQ(ListFolder(m_out), expected->second);
  ExpectWhole(expected->second);
}

// --once: the first card handled ends the watch with the export's status.
TEST_F(BackupWatchTest, OnceEndsWithTheExportStatus) {
  const fs::path failing = MakeCard(m_dir.Path(),
                                    Recording(0, "E0001") +
                                        "recording 1 R0009\n  end 0\n"
                                        "  frame ch=0 kind=1 flag=1 data=0000000167F0\n",
                                    "failing.img");
  struct OnceCase {
    const char* title;
    fs::path card;
    int status;
    Strings events;
  };
  const OnceCase cases[] = {
      {"everything saved",
       m_cardA,
       kExitOk,
       {"card 1: 3 new, 0 saved", "exported: E0001 saved, R0002 saved, M0003 saved,"}},
      {"nothing new", m_cardA, kExitOk, {"card 1: 0 new, 3 saved"}},
      {"a recording cut short",
       failing,
       kExitFailed,
       {"card 1: 1 new, 1 saved", "exported: R0009 cut short,"}},
  };
  for (const OnceCase& c : cases) {
    SCOPED_TRACE(c.title);
    EventLog log;
    BackupWatch watch(m_lib, m_out, log);
    Insert(c.card);
    const BackupResult result = watch.Run(true, [] { return false; });
    Pull();
    EXPECT_FALSE(result.stopped);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(log.EventsAfterStart(), c.events);
  }
}

TEST_F(BackupWatchTest, CardWaitsWhileTheFolderIsGone) {
  ExpectCardWaitsWhileTheFolderIsAway(std::nullopt);
}

TEST_F(BackupWatchTest, CardWaitsWhileTheFolderIsOnAnotherFileSystem) {
  ExpectCardWaitsWhileTheFolderIsAway(2);
}

// The folder goes (a backup disk unmounted) while a card's export runs: the recording in
// hand is finished where it was begun, no further one is started in the empty mount
// point, and the card waits for the folder; back, it gets the recordings not saved yet.
TEST_F(BackupWatchTest, FolderGoneDuringAnExportStartsNoFurtherRecording) {
  ScriptFolder();
  auto trigger = std::make_shared<WriteTrigger>();
  trigger->pathPart = "E0001_F";
  trigger->afterBytes = 100000;
  trigger->action = [this] { SetFolderFileSystem(std::nullopt); };
  m_watch.SetFileFactory([trigger](int) { return std::make_unique<TriggeringFile>(trigger); });
  Start();
  EXPECT_EQ(Next(1), Strings{"waiting"});
  Insert(m_cardA);
  EXPECT_EQ(Next(3), (Strings{"card 1: 3 new, 0 saved", "exported: E0001 saved,",
                              "card 1: waiting for the folder"}));
  EXPECT_TRUE(trigger->fired);
  EXPECT_EQ(ListFolder(m_out), (Strings{"E0001_F.avi", "E0001_R.avi"}));

  SetFolderFileSystem(kStartFileSystem);
  EXPECT_EQ(Next(3),
            (Strings{"card 1: 2 new, 1 saved", "exported: R0002 saved, M0003 saved,", "removal"}));
  EXPECT_EQ(ListFolder(m_out), kCardAFiles);
  ExpectWhole(kCardAFiles);
  Stop();
}

// The real folder deleted under the watch: no export makes it again, the card waits
// for it; made again on the same disk, it takes the card.
TEST_F(BackupWatchTest, DeletedFolderIsNotMadeAgain) {
  Start();
  EXPECT_EQ(Next(1), Strings{"waiting"});
  fs::remove_all(m_out);
  Insert(m_cardA);
  EXPECT_EQ(Next(1), Strings{"card 1: waiting for the folder"});
  EXPECT_FALSE(fs::exists(m_out));
  fs::create_directory(m_out);
  EXPECT_EQ(Next(3), (Strings{"card 1: 3 new, 0 saved",
                              "exported: E0001 saved, R0002 saved, M0003 saved,", "removal"}));
  EXPECT_EQ(ListFolder(m_out), kCardAFiles);
  ExpectWhole(kCardAFiles);
}

#ifndef _WIN32
namespace {

// A mount in the test's own mount namespace (PrivateMountNamespace), so nothing of it is
// seen outside; undone when it goes, detached at once even while a file on it is open.
class ScratchMount {
 public:
  ScratchMount(const fs::path& source, const fs::path& target, const char* type,
               unsigned long flags)
      : m_target(target) {
    m_mounted = ::mount(source.c_str(), target.c_str(), type, flags, nullptr) == 0;
  }
  ~ScratchMount() { Unmount(); }
  ScratchMount(const ScratchMount&) = delete;
  ScratchMount& operator=(const ScratchMount&) = delete;
  bool Mounted() const { return m_mounted; }
  void Unmount() {
    if (m_mounted) ::umount2(m_target.c_str(), MNT_DETACH);
    m_mounted = false;
  }

 private:
  fs::path m_target;
  bool m_mounted = false;
};

// A namespace of this thread's own, from which no mount propagates to the system's.
bool PrivateMountNamespace() {
  return ::unshare(CLONE_NEWNS) == 0 &&
         ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

}  // namespace

// A backup disk (a tmpfs, bound onto the output folder as a disk is mounted there)
// unmounted under the watch: the next card waits rather than fill the empty mount point
// on the system disk, and goes onto the disk when it is mounted again.
TEST_F(BackupWatchTest, BackupDiskUnmountedUnderTheWatch) {
  if (!PrivateMountNamespace())
    GTEST_SKIP() << "no mount namespace of its own here (needs CAP_SYS_ADMIN): the "
                    "unmounted disk is tested with a scripted folder only";
  const fs::path disk = m_dir / "disk";
  fs::create_directory(disk);
  ScratchMount tmpfs("kolvex-test", disk, "tmpfs", 0);
  ASSERT_TRUE(tmpfs.Mounted()) << std::strerror(errno);
  auto mounted = std::make_unique<ScratchMount>(disk, m_out, nullptr, MS_BIND);
  ASSERT_TRUE(mounted->Mounted()) << std::strerror(errno);
  const fs::path cardB = MakeCard(m_dir.Path(),
                                  Recording(0, "E0001") + Recording(1, "R0002") +
                                      Recording(3, "M0003", false) + Recording(2, "P0004"),
                                  "b.img");
  Start();
  EXPECT_EQ(Next(1), Strings{"waiting"});
  Insert(m_cardA);
  EXPECT_EQ(Next(3), (Strings{"card 1: 3 new, 0 saved",
                              "exported: E0001 saved, R0002 saved, M0003 saved,", "removal"}));
  EXPECT_EQ(ListFolder(disk), kCardAFiles);

  mounted->Unmount();
  Pull();
  EXPECT_EQ(Next(1), Strings{"waiting"});
  Insert(cardB);
  EXPECT_EQ(Next(1), Strings{"card 1: waiting for the folder"});
  EXPECT_EQ(ListFolder(m_out), Strings{}) << "written to the system disk";

  mounted = std::make_unique<ScratchMount>(disk, m_out, nullptr, MS_BIND);
  ASSERT_TRUE(mounted->Mounted()) << std::strerror(errno);
  EXPECT_EQ(Next(3), (Strings{"card 1: 1 new, 3 saved", "exported: P0004 saved,", "removal"}));
  EXPECT_EQ(ListFolder(disk).size(), kCardAFiles.size() + 2);
  ExpectWhole({"P0004_F.avi", "P0004_R.avi"});
  Stop();
  mounted.reset();
  EXPECT_EQ(ListFolder(m_out), Strings{});
}
#endif

}  // namespace
