// The sound output through SDL's disk driver, which writes what reaches the output into a
// file in real time: the samples are the recording's own, in order, from where playback
// starts, at the volume and speed asked; the clock follows what was played; without a
// sound device the clock runs silently.

#include "player/AudioOutput.h"

#include <chrono>
#include <cmath>

#include <gtest/gtest.h>

#include <thread>

#include "player/Spool.h"
#include "tests/support/Files.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using namespace testsupport;

namespace {

constexpr size_t kSamples = 8000 * 4;

// A recording's sound: a ramp that never repeats within it, so that any run of samples
// tells where it came from.
std::shared_ptr<Spool> RampSpool() {
  auto spool = std::make_shared<Spool>();
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < kSamples; ++i) {
    const auto sample = static_cast<uint16_t>(static_cast<int16_t>(i - kSamples / 2));
    bytes.push_back(static_cast<uint8_t>(sample & 0xFF));
    bytes.push_back(static_cast<uint8_t>(sample >> 8));
  }
  spool->AddAudio(bytes.data(), bytes.size());
  spool->Finish(ReadEnd::Whole);
  return spool;
}

int16_t RampAt(int64_t index) {
  return static_cast<int16_t>(index - static_cast<int64_t>(kSamples / 2));
}

std::vector<int16_t> SamplesIn(const std::filesystem::path& file) {
  const std::vector<uint8_t> bytes = ReadBytes(file);
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return samples;
}

// Where in `written`, from `from` on, the ramp's sample `first` and the `count` after it
// stand; -1 when they do not.
long FindRun(const std::vector<int16_t>& written, size_t from, int64_t first, size_t count,
             int64_t step = 1) {
  for (size_t at = from; at + count <= written.size(); ++at) {
    size_t same = 0;
    while (same < count &&
           written[at + same] == RampAt(first + static_cast<int64_t>(same) * step)) {
      ++same;
    }
    if (same == count) return static_cast<long>(at);
  }
  return -1;
}

void WaitForClock(const AudioOutput& output, Micros position) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (output.Now() < position && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GE(output.Now(), position);
}

class DiskAudioTest : public testing::Test {
 protected:
  TempDir m_dir;
  std::filesystem::path m_file = m_dir / "played.raw";
  ScopedEnv m_driver{"SDL_AUDIODRIVER", std::string("disk")};
  ScopedEnv m_output{"SDL_DISKAUDIOFILE", m_file.string()};
  std::shared_ptr<Spool> m_spool = RampSpool();
};

TEST_F(DiskAudioTest, TheRecordingsOwnSamplesReachTheOutputInOrderFromWherePlaybackStarts) {
  std::vector<int16_t> written;
  {
    AudioOutput output;
    ASSERT_TRUE(output.Open()) << output.SilentReason();
    EXPECT_FALSE(output.Silent());
    output.SetSource(m_spool);
    output.Run(0, 1.0);
    WaitForClock(output, 500000);
    output.Hold(2 * kMicrosPerSecond);
    EXPECT_EQ(output.Now(), 2 * kMicrosPerSecond) << "held, the clock stands";
    output.Run(2 * kMicrosPerSecond, 1.0);
    WaitForClock(output, 2500000);
    output.Hold(output.Now());
  }
  // The driver's file is whole once the output is closed.
  written = SamplesIn(m_file);
  // From the start (after the silence the output plays while it is paused): every sample
  // in turn, for the first half second at least.
  const long first = FindRun(written, 0, 0, 4000);
  ASSERT_GE(first, 0);
  for (long i = 0; i < first; ++i) ASSERT_EQ(written[static_cast<size_t>(i)], 0) << i;
  size_t firstEnd = static_cast<size_t>(first) + 4000;
  while (firstEnd < written.size() &&
         written[firstEnd] == RampAt(static_cast<int64_t>(firstEnd) - first)) {
    ++firstEnd;
  }
  // Then, after what the pause left silent, the samples from 2 s on.
  const long second = FindRun(written, firstEnd, 16000, 3000);
  ASSERT_GE(second, 0) << "the samples from the seek's moment on";
  for (size_t i = firstEnd; i < static_cast<size_t>(second); ++i) {
    ASSERT_EQ(written[i], 0) << "only silence between, at " << i;
  }
}

TEST_F(DiskAudioTest, VolumeMuteAndSpeedShapeTheSamplesPlayed) {
  std::vector<int16_t> written;
  {
    AudioOutput output;
    ASSERT_TRUE(output.Open()) << output.SilentReason();
    output.SetSource(m_spool);
    output.SetVolume(0.5);
    output.Run(kMicrosPerSecond, 2.0);  // from sample 8000, every other sample
    WaitForClock(output, 1800000);
    output.Hold(output.Now());
    output.SetMuted(true);
    EXPECT_TRUE(output.Muted());
    EXPECT_EQ(output.Volume(), 0.5);
    output.Run(3 * kMicrosPerSecond, 1.0);
    WaitForClock(output, 3300000);
    output.Hold(output.Now());
  }
  written = SamplesIn(m_file);
  size_t start = 0;  // after the silence played while paused
  while (start < written.size() && written[start] == 0) ++start;
  ASSERT_GE(written.size(), start + 2000);
  for (size_t i = 0; i < 2000; ++i) {
    const int16_t expected =
        static_cast<int16_t>(std::lround(RampAt(8000 + 2 * static_cast<int64_t>(i)) * 0.5));
    ASSERT_EQ(written[start + i], expected) << i;
  }
  // Muted: nothing but silence follows the half-volume run.
  size_t end = start + 2000;
  while (end < written.size() && written[end] != 0) ++end;
  for (size_t i = end; i < written.size(); ++i) ASSERT_EQ(written[i], 0) << i;
}

TEST(SilentAudio, WithoutASoundDeviceTheClockRunsSilentlyAndSaysWhy) {
  ScopedEnv driver("SDL_AUDIODRIVER", std::string("no-such-driver"));
  AudioOutput output;
  EXPECT_FALSE(output.Open());
  EXPECT_TRUE(output.Silent());
  EXPECT_FALSE(output.SilentReason().empty());
  output.Run(kMicrosPerSecond, 4.0);
  WaitForClock(output, 1200000);
  output.Hold(1500000);
  EXPECT_EQ(output.Now(), 1500000);
  EXPECT_FALSE(output.Running());
}

}  // namespace
