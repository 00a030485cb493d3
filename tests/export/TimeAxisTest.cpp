// The time axis: each routed frame's time on its camera's clock (frame n at n / fps,
// audio at the samples before it at 8 kHz) and each recording's start on the run's clock,
// as pure clocks and through a joined run of real media read by the stand-in library.

#include "export/TimeAxis.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "ExportTestSupport.h"
#include "device/RuvApi.h"
#include "export/AviCameraSink.h"
#include "export/AviWriter.h"
#include "export/RunConverter.h"
#include "tests/support/BuildFolders.h"
#include "tests/support/Files.h"

using namespace exporttest;
using namespace testsupport;

namespace {

TEST(TimeAxis, CamerasAndAudioCountOnTheirOwnClocks) {
  RecordingClock clock({30, 15});
  const std::vector<MediaTime> front = {clock.Video(0), clock.Video(0), clock.Video(0)};
  const MediaTime rear = clock.Video(1);
  EXPECT_EQ(front, (std::vector<MediaTime>{{0, 30}, {1, 30}, {2, 30}}));
  EXPECT_EQ(rear, (MediaTime{0, 15}));
  // 4000 bytes are 2000 samples: the next block starts a quarter second in.
  EXPECT_EQ(clock.Audio(4000), (MediaTime{0, 8000}));
  EXPECT_EQ(clock.Audio(0), (MediaTime{2000, 8000}));
  EXPECT_EQ(clock.Audio(-5), (MediaTime{2000, 8000}));  // nothing delivered, nothing counted
  EXPECT_DOUBLE_EQ(clock.Audio(2).Seconds(), 0.25);
  EXPECT_DOUBLE_EQ(MediaTime{}.Seconds(), 0.0);  // a clock without a rate
}

TEST(TimeAxis, RecordingsStartWhereTheRunsPicturesEnded) {
  RunClock run;
  run.StartRecording(0, 0);
  run.StartRecording(900, 30);   // after 30 s of pictures
  run.StartRecording(1801, 30);  // a frame more than 60 s
  EXPECT_EQ(run.RecordingStarts(), (std::vector<MediaTime>{{0, 0}, {900, 30}, {1801, 30}}));
  EXPECT_DOUBLE_EQ(run.OnRunClock(0, {15, 15}), 1.0);
  EXPECT_DOUBLE_EQ(run.OnRunClock(1, {8000, 8000}), 31.0);
  EXPECT_NEAR(run.OnRunClock(2, {0, 15}), 60.0 + 1.0 / 30, 1e-12);
}

class TimeAxisRunTest : public StandInCardTest {
 protected:
  // A 2 s recording of the test media: front 15 fps, rear 10 fps, audio.
  static std::string Recording(const std::string& name) {
    const fs::path media = TestDataDir() / "media";
    return "recording 1 " + name + "\n  fps 15 10\n  picture 320 240 160 120\n  seconds 2\n" +
           "  media front=" + (media / "front.h264").string() +
           " rear=" + (media / "rear.h264").string() + " audio=" + (media / "audio.pcm").string() +
           " max-seconds=2\n";
  }
};

// A joined run of two recordings: every routed frame's time counts on from 0 in its
// recording at its own rate, and the second recording starts at 2 s on the run's clock,
// where the first one's front pictures end. The files are those of the conversion without
// the observer.
TEST_F(TimeAxisRunTest, JoinedRunRoutesEveryFrameWithItsTime) {
  const std::vector<RunRecording> run = {{"R20261215_080000", RecordingCategory::Continuous, 2},
                                         {"R20261215_080002", RecordingCategory::Continuous, 2}};
  UseCard(Recording(run[0].name) + Recording(run[1].name));
  std::vector<RoutedFrame> routed;
  auto convert = [&](const fs::path& folder, const RoutedFrameObserver& observer) {
    fs::create_directories(folder);
    CAVIWriter front, rear;
    AviCameraSink frontSink(front), rearSink(rear);
    const std::vector<RecordingResult> results = ConvertRun(
        m_lib, {&frontSink, &rearSink}, ExportFormat::Avi, folder, run, nullptr, {}, {}, observer);
    ASSERT_EQ(results.size(), 2u);
    for (const RecordingResult& r : results) {
      EXPECT_EQ(r.outcome, RecordingOutcome::Saved) << r.detail;
    }
  };
  convert(m_dir / "timed", [&](const RoutedFrame& f) { routed.push_back(f); });
  convert(m_dir / "plain", {});

  // The next time each clock should give, by recording and channel/kind.
  std::map<std::pair<size_t, int>, int64_t> next;
  std::map<size_t, int64_t> frontFrames;
  for (const RoutedFrame& f : routed) {
    const bool video = f.kind == ruv::kKindVideo;
    const int clock = video ? f.channel : -1;
    int64_t& expected = next[{f.recording, clock}];
    ASSERT_EQ(f.time.ticks, expected) << f.recording << " " << clock;
    EXPECT_EQ(f.time.rate, video ? (f.channel == 0 ? 15 : 10) : 8000);
    expected += video ? 1 : f.size / 2;
    const double start = f.recording == 0 ? 0.0 : frontFrames[0] / 15.0;
    EXPECT_DOUBLE_EQ(f.runSeconds, start + f.time.Seconds());
    if (video && f.channel == 0) ++frontFrames[f.recording];
  }
  EXPECT_EQ(frontFrames[0], 30);
  EXPECT_EQ(frontFrames[1], 30);
  EXPECT_GT((next[{1, -1}]), 0);  // audio came in the second recording too
  EXPECT_EQ((next[{0, 1}]), 20);  // the rear camera's 2 s at 10 fps
  for (const std::string& file : ListFolder(m_dir / "plain")) {
    EXPECT_TRUE(ReadBytes(m_dir / "plain" / file) == ReadBytes(m_dir / "timed" / file)) << file;
  }
  EXPECT_EQ(ListFolder(m_dir / "plain").size(), 2u);
}

}  // namespace
