// The player's read of a recording through the stand-in device library, over cards of
// real H.264 from x264: what the spool gets, a read still going, the card pulled, a
// recording without video or without end, the device shared with an export, and closing
// at any moment.

#include "player/RecordingReader.h"

#include <chrono>
#include <cstring>

#include <gtest/gtest.h>

#include <thread>

#include "ExportTestSupport.h"
#include "export/FrameReading.h"
#include "player/Player.h"
#include "tests/support/CardImages.h"
#include "tests/support/Files.h"

using namespace exporttest;
using namespace testsupport;

namespace {

// The test media: 60 front frames at 15 fps (a key frame every 15), 40 rear at 10 (every
// 10), 4 s of 8 kHz sound.
constexpr size_t kFrontFrames = 60;
// 40 frames at 10 fps last 4 s, as do 60 at 15 fps and the 32000 samples, so both cameras and the
// sound end together.
constexpr size_t kRearFrames = 40;
constexpr int64_t kSamples = 4 * 8000;

// Reads slowly enough to be caught in the middle: the card's 150 KB or so in seconds.
constexpr const char* kSlowCardMbps = "0.1";

// Counts the entries directly in the folder, without going into subfolders.
size_t FilesIn(const fs::path& folder) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
  return count;
}

// The threads of this process, where the system tells.
long ThreadCount() {
#ifdef __linux__
  // Linux lists one entry per thread of the process in this folder.
  long count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++count;
  return count;
#else
  // A negative count tells the caller to leave out its comparison.
  return -1;
#endif
}

// Polls for conditions that the spool's own WaitUntil does not see, such as the reader's state.
// Gives false after 60 s, so a read that hangs fails its test instead of blocking the run.
bool WaitFor(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The name must be one that CategoryOfName recognises, since its result is dereferenced unchecked.
// The default length is that of the test media.
PlayerRecording Recording(const std::string& name, int seconds = 4) {
  return PlayerRecording{name, *CategoryOfName(name), seconds};
}

class ReaderTest : public StandInCardTest {
 protected:
  // Reads `name` to its end.
  std::shared_ptr<Spool> ReadWhole(const std::string& name, SpoolLimits limits = {}) {
    // The spool is shared with the reader, so it lives on for the caller when the reader goes at
    // the end of this method.
    auto spool = std::make_shared<Spool>(limits);
    RecordingReader reader(m_lib, spool);
    reader.Start(Recording(name));
    // Done says that the reader is through, not that it succeeded: a recording not on the card or
    // too long gets here as well. Callers look at the spool's end to tell which it was.
    EXPECT_TRUE(WaitFor([&] { return reader.State() == ReaderState::Done; }));
    return spool;
  }
  // Call it before the reader starts, so that the whole read goes at this pace.
  void UseSlowCard() { m_pace.Set(kSlowCardMbps); }

  ScopedEnv m_pace{"RUVLIB_CARD_MBPS", std::nullopt};
};

TEST_F(ReaderTest, ReadsEachCamerasFramesAndTheSoundAsTheCardHoldsThem) {
  UseCard(MediaRecording(0, "E20260101_120000"));
  const std::shared_ptr<Spool> spool = ReadWhole("E20260101_120000");
  const SpoolProgress progress = spool->Progress();
  EXPECT_EQ(progress.end, ReadEnd::Whole);
  EXPECT_EQ(progress.fps, (std::array<int32_t, 2>{15, 10}));
  // An assertion rather than an expectation, because the loops below index frames by these counts.
  ASSERT_EQ(progress.frames, (std::array<size_t, 2>{kFrontFrames, kRearFrames}));
  EXPECT_EQ(progress.audioSamples, kSamples);
  EXPECT_EQ(progress.readUpTo, 4 * kMicrosPerSecond);

  const char* streams[] = {"front.h264", "rear.h264"};
  for (int camera = 0; camera < 2; ++camera) {
    const auto units = SplitAccessUnits(ReadBytes(TestMediaDir() / streams[camera]));
    ASSERT_EQ(units.size(), spool->FrameCount(camera));
    const size_t keyEvery = camera == 0 ? 15 : 10;
    for (size_t i = 0; i < units.size(); ++i) {
      std::vector<uint8_t> payload;
      ASSERT_TRUE(spool->ReadFrame(camera, i, payload));
      // Compared byte for byte, so a frame that is cut short, merged with its neighbour or given
      // to the other camera shows up here.
      ASSERT_EQ(payload, units[i]) << camera << " " << i;
      ASSERT_EQ(spool->Frame(camera, i).key, i % keyEvery == 0) << camera << " " << i;
    }
  }
  // The comparison runs over the length of the file, which must therefore hold no more than the
  // 32000 samples of two bytes, 64000 bytes, that the buffer takes.
  const std::vector<uint8_t> pcm = ReadBytes(TestMediaDir() / "audio.pcm");
  std::vector<int16_t> samples(kSamples);
  ASSERT_EQ(spool->ReadSamples(0, samples.data(), samples.size()), samples.size());
  EXPECT_EQ(std::memcmp(samples.data(), pcm.data(), pcm.size()), 0);
}

TEST_F(ReaderTest, ARecordingWithoutVideoIsReadForItsSound) {
  UseCard(
      "recording 0 E20260101_120000\n"
      "  fps 15 10\n"
      "  frame ch=0 kind=2 data=01000200\n"
      "  frame ch=0 kind=2 data=03000400\n");
  const std::shared_ptr<Spool> spool = ReadWhole("E20260101_120000");
  const SpoolProgress progress = spool->Progress();
  EXPECT_EQ(progress.end, ReadEnd::Whole);
  // The card states 15 and 10 fps, yet no video frame arrives, so both rates stay 0. The two sound
  // frames of four bytes give two samples each, 4 in all.
  EXPECT_EQ(progress.fps, (std::array<int32_t, 2>{0, 0}));
  EXPECT_EQ(progress.audioSamples, 4);
  PlayerStatus status;
  status.end = progress.end;
  const std::vector<std::string> lines = StatusLines(status);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("no video"), std::string::npos) << lines[0];
}

TEST_F(ReaderTest, ARecordingTheCardDoesNotListIsSaidSo) {
  UseCard(MediaRecording(0, "E20260101_120000"));
  // Asks for a recording an hour later than the one on the card. The read still finishes, with an
  // end that names the reason.
  EXPECT_EQ(ReadWhole("E20260101_130000")->Progress().end, ReadEnd::NotOnCard);
}

TEST_F(ReaderTest, ARecordingThatNeverEndsIsReadUpToTheSpoolsBound) {
  UseCard(MediaRecording(0, "E20260101_120000") + "  end loop\n");
  SpoolLimits limits;
  // 2 MiB is many times the size of the media, so the loop comes round several times before the
  // bound is met. Memory and temporary file count together against it.
  limits.totalBytes = 2 << 20;
  const std::shared_ptr<Spool> spool = ReadWhole("E20260101_120000", limits);
  const SpoolProgress progress = spool->Progress();
  EXPECT_EQ(progress.end, ReadEnd::TooLong);
  EXPECT_GT(progress.frames[0], kFrontFrames) << "the loop was read more than once";
  EXPECT_LE(progress.memoryBytes + progress.fileBytes, limits.totalBytes);
}

TEST_F(ReaderTest, WhileTheReadGoesOnWhatIsReadIsThereAndGrows) {
  UseCard(MediaRecording(0, "E20260101_120000"));
  UseSlowCard();
  auto spool = std::make_shared<Spool>();
  RecordingReader reader(m_lib, spool);
  reader.Start(Recording("E20260101_120000"));
  // Ten front frames are two thirds of a second out of 4 s, which leaves the slow read well short
  // of its end while the checks below run.
  ASSERT_TRUE(spool->WaitUntil([](const SpoolProgress& p) { return p.frames[0] >= 10; },
                               std::chrono::seconds(60)));
  const SpoolProgress early = spool->Progress();
  EXPECT_FALSE(early.Finished());
  EXPECT_EQ(reader.State(), ReaderState::Reading);
  EXPECT_EQ(DeviceBusyWith(), DeviceUser::Player);
  EXPECT_GT(early.readUpTo, 0);
  EXPECT_LT(early.readUpTo, 4 * kMicrosPerSecond);
  std::vector<uint8_t> payload;
  EXPECT_TRUE(spool->ReadFrame(0, 0, payload));
  ASSERT_TRUE(WaitFor([&] { return reader.State() == ReaderState::Done; }));
  EXPECT_EQ(spool->FrameCount(0), kFrontFrames);
  // Checked with no further wait: by the time the state says Done, the reader must already have
  // given the device back.
  EXPECT_EQ(DeviceBusyWith(), DeviceUser::Nobody);
}

TEST_F(ReaderTest, TheCardPulledKeepsWhatWasReadAndSaysTheCardIsGone) {
  UseCard(MediaRecording(0, "E20260101_120000"));
  UseSlowCard();
  auto spool = std::make_shared<Spool>();
  RecordingReader reader(m_lib, spool);
  reader.Start(Recording("E20260101_120000"));
  ASSERT_TRUE(spool->WaitUntil([](const SpoolProgress& p) { return p.frames[0] >= 10; },
                               std::chrono::seconds(60)));
  // Moving the image away stands for pulling the card. It has to happen in mid-read, hence the
  // slow card and the wait for ten frames.
  fs::rename(m_card, m_dir / "away.img");
  ASSERT_TRUE(WaitFor([&] { return reader.State() == ReaderState::Done; }));
  const SpoolProgress progress = spool->Progress();
  EXPECT_EQ(progress.end, ReadEnd::CardGone);
  EXPECT_GE(progress.frames[0], 10u);
  EXPECT_LT(progress.frames[0], kFrontFrames);
  std::vector<uint8_t> payload;
  // Index 9 is the last of the ten frames waited for, so it was in the spool before the card went.
  EXPECT_TRUE(spool->ReadFrame(0, 9, payload)) << "what was read stays";
  PlayerStatus status;
  status.end = progress.end;
  status.filmed = {true, true};
  EXPECT_NE(StatusLines(status).at(0).find("card was removed"), std::string::npos);
}

TEST_F(ReaderTest, TheReaderWaitsWhileAnExportHoldsTheDeviceAndReadsAfterIt) {
  UseCard(MediaRecording(0, "E20260101_120000"));
  auto spool = std::make_shared<Spool>();
  RecordingReader reader(m_lib, spool);
  {
    // Holding this lock is what makes the device count as busy with an export; no real export is
    // needed. The inner scope releases it, and the reader then goes on without being started
    // again.
    std::lock_guard<std::mutex> exporting(FrameBufferLock());
    EXPECT_EQ(DeviceBusyWith(), DeviceUser::Export);
    reader.Start(Recording("E20260101_120000"));
    // Gives the reader's thread time to come up against the lock. A reader that ignored it would
    // have left the waiting state or stored frames by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(reader.State(), ReaderState::WaitingForDevice);
    EXPECT_EQ(spool->FrameCount(0), 0u);
    PlayerStatus status;
    status.reader = reader.State();
    EXPECT_NE(StatusLines(status).at(0).find("busy with an export"), std::string::npos);
  }
  ASSERT_TRUE(WaitFor([&] { return reader.State() == ReaderState::Done; }));
  EXPECT_EQ(spool->Progress().end, ReadEnd::Whole);
  EXPECT_EQ(spool->FrameCount(0), kFrontFrames);
}

TEST_F(ReaderTest, AnExportWaitsForTheReaderAndIsSavedAfterIt) {
  UseCard(MediaRecording(0, "E20260101_120000"));
  UseSlowCard();
  auto spool = std::make_shared<Spool>();
  RecordingReader reader(m_lib, spool);
  reader.Start(Recording("E20260101_120000"));
  // The reader must own the device before the exporter starts, or the export could get in first
  // and the test would show nothing.
  ASSERT_TRUE(WaitFor([&] { return reader.State() == ReaderState::Reading; }));
  // Atomic because this thread reads it while the exporter may be writing. The plain result is
  // read after join, which orders the two.
  std::atomic<bool> exported{false};
  fs::create_directory(m_dir / "out");
  CAVIWriter front, rear;
  RecordingResult result;
  std::thread exporter([&] {
    result = ConvertOne(m_lib, front, rear, m_dir / "out", "E20260101_120000");
    exported = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // An expectation, not an assertion: returning from here with the exporter still joinable would
  // end the whole process.
  EXPECT_FALSE(exported.load()) << "the export read while the player did";
  // Stopping cuts the read short and frees the device, which the waiting export then takes. The
  // spool's end becomes Closed, while the export still saves its recording from the card.
  reader.Stop();
  exporter.join();
  EXPECT_EQ(result.outcome, RecordingOutcome::Saved) << result.detail;
  EXPECT_EQ(spool->Progress().end, ReadEnd::Closed);
}

TEST_F(ReaderTest, StoppedWhileWaitingForTheDeviceTheReaderEndsAtOnce) {
  UseCard(MediaRecording(0, "E20260101_120000"));
  auto spool = std::make_shared<Spool>();
  // Held until the test ends. Declared before the reader, it is released after the reader is
  // destroyed, so both Stop and the destructor have to work without getting the device. A Stop
  // that waited for the lock would never return.
  std::lock_guard<std::mutex> exporting(FrameBufferLock());
  RecordingReader reader(m_lib, spool);
  reader.Start(Recording("E20260101_120000"));
  ASSERT_TRUE(WaitFor([&] { return reader.State() == ReaderState::WaitingForDevice; }));
  reader.Stop();
  EXPECT_EQ(spool->Progress().end, ReadEnd::Closed);
  EXPECT_EQ(spool->FrameCount(0), 0u);
}

TEST_F(ReaderTest, ClosingThePlayerWhileItReadsEndsItsThreadsAndRemovesItsSpool) {
  UseCard(MediaRecording(0, "E20260101_120000"));
  UseSlowCard();
  TempDir spoolFolder;
  PlayerOptions options;
  options.sound = false;
  // With no memory allowed, the first frame already needs the temporary file, which makes the
  // file's presence and removal visible in the folder.
  options.spool.memoryBytes = 0;  // every frame in the temporary file
  options.spool.temporaryFolder = spoolFolder.Path();
  // A thread started and ended first, so that threads a library starts with the first
  // one (a sanitizer's) are counted before as after.
  std::thread([] {}).join();
  // Taken before the player exists and compared after it is destroyed, so that a thread left
  // behind by any part of it shows as a difference.
  const long threadsBefore = ThreadCount();
  {
    Player player(m_lib, DrivePlaylist(m_lib, {ListedRecording{"E20260101_120000", 4}}), 0,
                  options);
    ASSERT_TRUE(player.CurrentSpool().WaitUntil(
        [](const SpoolProgress& p) { return p.frames[0] >= 5; }, std::chrono::seconds(60)));
    EXPECT_FALSE(player.CurrentSpool().Progress().Finished());
    EXPECT_EQ(FilesIn(spoolFolder.Path()), 1u);
    // Closing is tried in the harder state, with playback going and the read unfinished.
    player.Transport().Play();
    player.Tick();
    const auto closing = std::chrono::steady_clock::now();
    player.Close();
    // Well within the half second a reader waits between frames of this slow card.
    EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(5));
    // Checked while the player object still exists: Close itself must remove the file and free the
    // device, without leaving that to the destructor.
    EXPECT_EQ(FilesIn(spoolFolder.Path()), 0u);
    EXPECT_EQ(DeviceBusyWith(), DeviceUser::Nobody);
  }
  if (threadsBefore >= 0) {
    EXPECT_EQ(ThreadCount(), threadsBefore);
  }
}

}  // namespace
