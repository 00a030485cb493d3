// The spool: its index, its bound in memory and the temporary file beyond it, its bound
// in all, reads while the writing goes on, and what closing it leaves.

#include "player/Spool.h"

#include <gtest/gtest.h>

#include <thread>

#include "PlayerTestSupport.h"
#include "tests/support/TempDir.h"

using namespace playertest;
namespace fs = std::filesystem;

namespace {

// Counts direct entries only, without going down into subfolders. The folder must exist, since
// directory_iterator throws otherwise.
size_t FilesIn(const fs::path& folder) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
  return count;
}

// Builds a rising ramp of 16-bit samples, low byte first, so the result holds twice `count` bytes
// and each sample's value tells its position.
std::vector<uint8_t> Samples(int16_t first, size_t count) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < count; ++i) {
    // The cast to uint16_t wraps negative values before the shift: -5 becomes 0xFFFB and is stored
    // as FB FF.
    const auto sample = static_cast<uint16_t>(first + static_cast<int16_t>(i));
    bytes.push_back(static_cast<uint8_t>(sample & 0xFF));
    bytes.push_back(static_cast<uint8_t>(sample >> 8));
  }
  return bytes;
}

TEST(Spool, IndexesEachCameraByTimeAndKeyFrame) {
  Spool spool;
  spool.SetFrameRates({30, 15});
  // Both cameras cover the same 3 seconds: 90 frames at 30 per second here and 45 at 15 below,
  // with a key frame at every 30th and 15th index.
  AddFrames(spool, 0, 90, 30);
  AddFrames(spool, 1, 45, 15);
  EXPECT_EQ(spool.FrameCount(0), 90u);
  EXPECT_EQ(spool.Frame(0, 31).time, (MediaTime{31, 30}));
  EXPECT_TRUE(spool.Frame(1, 15).key);
  EXPECT_FALSE(spool.Frame(1, 16).key);
  EXPECT_EQ(spool.KeyFrameAtOrBefore(0, 59), 30u);
  EXPECT_EQ(spool.KeyFrameAtOrBefore(0, 60), 60u);
  EXPECT_EQ(spool.KeyFrameAtOrBefore(0, 500), 60u) << "past the last frame: the last key frame";
  // Frame 15 of this camera starts at exactly 1000000 microseconds, so one microsecond earlier
  // still belongs to frame 14.
  EXPECT_EQ(spool.FrameAt(1, 999999), 14u);
  EXPECT_FALSE(spool.FrameAt(1, -1));
  EXPECT_EQ(spool.Length(), 3000000);
  std::vector<uint8_t> payload;
  ASSERT_TRUE(spool.ReadFrame(0, 77, payload));
  EXPECT_EQ(payload, AccessUnit(false, 64, 77));
  // Valid indexes run from 0 to 89, so 90 is the first one that must be refused.
  EXPECT_FALSE(spool.ReadFrame(0, 90, payload));
}

TEST(Spool, PastItsMemoryBoundTheFramesGoIntoATemporaryFileRemovedOnClose) {
  testsupport::TempDir folder;
  SpoolLimits limits;
  // Ten frames of 1000 bytes fill this bound exactly, and the other forty of the fifty added below
  // go to the file.
  limits.memoryBytes = 10000;
  limits.temporaryFolder = folder.Path();
  Spool spool(limits);
  spool.SetFrameRates({10, 0});
  AddFrames(spool, 0, 50, 10, 1000);
  const SpoolProgress progress = spool.Progress();
  EXPECT_EQ(progress.memoryBytes, 10000u);
  EXPECT_EQ(progress.fileBytes, 40000u);
  // Frame 9 ends on byte 10000, which shows that the bound itself may be reached; frame 10 is the
  // first to go to the file.
  EXPECT_FALSE(spool.Frame(0, 9).inFile);
  EXPECT_TRUE(spool.Frame(0, 10).inFile);
  const fs::path file = spool.TemporaryPath();
  EXPECT_EQ(file.parent_path(), folder.Path());
  EXPECT_EQ(fs::file_size(file), 40000u);
  // Reads the first and last frame on each side of the boundary, so both kinds of storage are
  // checked at their edges.
  for (size_t i : {0, 9, 10, 49}) {
    std::vector<uint8_t> payload;
    ASSERT_TRUE(spool.ReadFrame(0, i, payload)) << i;
    EXPECT_EQ(payload, AccessUnit(i % 10 == 0, 1000, static_cast<uint8_t>(i))) << i;
  }
  spool.Close();
  EXPECT_EQ(FilesIn(folder.Path()), 0u);
  std::vector<uint8_t> payload;
  // Frame 0 was held in memory, not in the removed file, yet closing ends access to it as well.
  EXPECT_FALSE(spool.ReadFrame(0, 0, payload));
}

TEST(Spool, APayloadLargerThanAMemoryBlockIsKeptWhole) {
  testsupport::TempDir folder;
  SpoolLimits limits;
  limits.temporaryFolder = folder.Path();
  Spool spool(limits);
  spool.SetFrameRates({10, 0});
  // The payload is 5242880 bytes plus whatever AccessUnit puts around it, and has to come back as
  // one piece.
  const std::vector<uint8_t> large = AccessUnit(true, 5u << 20, 0x5A);
  ASSERT_TRUE(spool.AddVideo(0, large.data(), large.size()));
  std::vector<uint8_t> payload;
  ASSERT_TRUE(spool.ReadFrame(0, 0, payload));
  EXPECT_EQ(payload, large);
}

TEST(Spool, TheDestructorRemovesTheTemporaryFile) {
  testsupport::TempDir folder;
  SpoolLimits limits;
  // With no memory allowed, even the first small frame needs the file.
  limits.memoryBytes = 0;
  limits.temporaryFolder = folder.Path();
  {
    // The inner scope ends the spool's life while the folder still exists, so the folder can be
    // counted afterwards.
    Spool spool(limits);
    spool.SetFrameRates({10, 0});
    AddFrames(spool, 0, 3, 10);
    // Without this check the final count of 0 would also pass if no file had ever been made.
    EXPECT_EQ(FilesIn(folder.Path()), 1u);
  }
  EXPECT_EQ(FilesIn(folder.Path()), 0u);
}

TEST(Spool, RefusesWhatPassesItsBoundAndKeepsWhatCameBefore) {
  SpoolLimits limits;
  // Ten frames of 100 bytes use up the bound; the eleventh is refused and the first ten stay
  // indexed.
  limits.totalBytes = 1000;
  Spool spool(limits);
  spool.SetFrameRates({10, 0});
  AddFrames(spool, 0, 20, 10, 100);
  EXPECT_EQ(spool.FrameCount(0), 10u);
  EXPECT_EQ(spool.Refusal(), ReadEnd::TooLong);
  // Sound is turned away too: these ten samples are only 20 bytes, but the video has already used
  // the whole bound.
  const std::vector<uint8_t> audio = Samples(0, 10);
  EXPECT_FALSE(spool.AddAudio(audio.data(), audio.size()));
}

TEST(Spool, AFolderThatTakesNoFileEndsTheReadAsADiskThatIsFull) {
  SpoolLimits limits;
  // The first frame of 100 bytes just fits in memory. The second needs a file, which cannot be
  // created in a folder that does not exist.
  limits.memoryBytes = 100;
  limits.temporaryFolder = "/nonexistent-folder-for-the-spool";
  Spool spool(limits);
  spool.SetFrameRates({10, 0});
  AddFrames(spool, 0, 5, 10, 100);
  EXPECT_EQ(spool.FrameCount(0), 1u);
  EXPECT_EQ(spool.Refusal(), ReadEnd::DiskFull);
}

TEST(Spool, TheSoundIsReadBackSampleBySample) {
  Spool spool;
  // The two pieces form one unbroken ramp, -5 to 994 and then 995 to 1594, so sample n has the
  // value n - 5.
  const std::vector<uint8_t> first = Samples(-5, 1000);
  const std::vector<uint8_t> second = Samples(995, 600);
  spool.AddAudio(first.data(), first.size());
  spool.AddAudio(second.data(), second.size());
  std::vector<int16_t> out(700, 0);
  // Only 1600 - 990 = 610 samples are left of the 700 asked for: ten from the first piece and 600
  // from the second, so the read crosses the join.
  EXPECT_EQ(spool.ReadSamples(990, out.data(), out.size()), 610u);
  for (size_t i = 0; i < 610; ++i) ASSERT_EQ(out[i], static_cast<int16_t>(985 + i)) << i;
  EXPECT_EQ(spool.ReadSamples(1600, out.data(), 1), 0u);
  EXPECT_EQ(spool.Length(), 200000);  // 1600 samples at 8 kHz
}

TEST(Spool, WhatIsReadIsWhereEveryStreamHasComeUntilTheReadEnds) {
  Spool spool;
  spool.SetFrameRates({10, 5});
  AddFrames(spool, 0, 20, 10);                           // 2 s
  AddFrames(spool, 1, 5, 5);                             // 1 s
  const std::vector<uint8_t> audio = Samples(0, 12000);  // 1.5 s
  spool.AddAudio(audio.data(), audio.size());
  // While reading goes on, the slowest stream decides: the least of 2, 1 and 1.5 seconds. Once the
  // read has ended no stream can catch up, and the longest one counts.
  EXPECT_EQ(spool.Progress().readUpTo, 1000000);
  spool.Finish(ReadEnd::CardGone);
  EXPECT_EQ(spool.Progress().readUpTo, 2000000);
  spool.Finish(ReadEnd::Whole);
  EXPECT_EQ(spool.Progress().end, ReadEnd::CardGone) << "the first end counts";
}

TEST(Spool, AWaiterWakesWithTheFramesItWaitsForAndAtTheEnd) {
  Spool spool;
  spool.SetFrameRates({10, 0});
  // The lambda holds the spool by reference, so the thread must be joined before the spool goes
  // out of scope.
  std::thread writer([&] {
    for (int i = 0; i < 30; ++i) {
      AddFrames(spool, 0, 1, 10);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // The 30 seconds only keep a broken wake-up from hanging the suite; the twentieth frame should
  // end the wait long before.
  EXPECT_TRUE(spool.WaitUntil([](const SpoolProgress& p) { return p.frames[0] >= 20; },
                              std::chrono::seconds(30)));
  // The writer may have added more frames since the wait returned, so an exact count would fail at
  // random.
  EXPECT_GE(spool.FrameCount(0), 20u);
  writer.join();
  // Only 30 frames exist, so the condition below can never hold, and it is the end of the read
  // that has to release the waiter with false.
  std::thread finisher([&] { spool.Finish(ReadEnd::Whole); });
  EXPECT_FALSE(spool.WaitUntil([](const SpoolProgress& p) { return p.frames[0] > 100; },
                               std::chrono::seconds(30)));
  finisher.join();
  EXPECT_TRUE(spool.Progress().Finished());
}

}  // namespace
