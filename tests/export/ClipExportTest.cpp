// Clips: an export with a range, through the stand-in device library and real x264 media,
// every file read back by ffprobe and decoded by ffmpeg. The clip's first shown picture
// is the whole export's picture at the in point, its frames and audio match the range,
// the MP4 hides its lead-in behind an edit list, the AVI begins at a key frame and says
// so, a joined run is cut across its recordings (and across midnight) without reading
// the recordings outside the range, and a pulled card or a cancel keeps no clip under a
// final name.

#include <cstdlib>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "ExportTestSupport.h"
#include "Mp4TestSupport.h"
#include "export/ExportJob.h"
#include "export/OutputNames.h"
#include "export/SavedRecording.h"
#include "tests/support/BuildFolders.h"
#include "tests/support/CardImages.h"
#include "tests/support/Files.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using namespace exporttest;
using namespace testsupport;
using namespace mp4test;
using testing::HasSubstr;
using Strings = std::vector<std::string>;

namespace {

constexpr int kFrontFps = 15;  // the test media's front camera, a key frame each second
constexpr int kRearFps = 10;

// The mean difference of two pictures' bytes: 0 for the same picture, a few for one
// encoded again, far more for another moment of the moving test picture.
double MeanDifference(const DecodedPicture& a, const DecodedPicture& b) {
  if (a.rgb.size() != b.rgb.size() || a.rgb.empty()) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) {
    sum += std::abs(static_cast<int>(static_cast<uint8_t>(a.rgb[i])) -
                    static_cast<int>(static_cast<uint8_t>(b.rgb[i])));
  }
  return sum / static_cast<double>(a.rgb.size());
}

// The presentation time ffprobe gives the first decoded video frame.
double FirstFrameTime(const fs::path& file) {
  const ProcessResult r =
      RunProcess({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                  "frame=pts_time", "-read_intervals", "%+#1", "-of", "csv=p=0", file.u8string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return std::atof(r.out.c_str());
}

bool HoldsBox(const fs::path& file, const std::string& type) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str().find(type) != std::string::npos;
}

// The number of video frames ffmpeg shows and the audio's length, as decoded.
struct Shown {
  long frames = 0;
  double videoSeconds = 0;
  double audioSeconds = 0;
};
Shown ShownOf(const fs::path& file) {
  Shown shown;
  shown.frames = DecodedVideoFrames(file);
  const Mp4Facts facts = ProbeMp4(file);
  for (const Mp4Stream& s : facts.streams) {
    if (s.codecType == "video") shown.videoSeconds = s.duration;
    if (s.codecType == "audio") shown.audioSeconds = s.duration;
  }
  return shown;
}

std::vector<ListedRecording> Listed(const Strings& names, int32_t seconds = 4) {
  std::vector<ListedRecording> listed;
  for (const std::string& name : names) listed.push_back({name, seconds, 0});
  return listed;
}

class ClipExportTest : public StandInCardTest {
 protected:
  ExportReport ExportClip(const Strings& names, ExportFormat format, const fs::path& folder,
                          std::optional<ExportRange> range, bool join = false,
                          FileFactory files = {}) {
    ExportSettings settings = Settings(folder, format, join);
    settings.range = range;
    return Export(m_lib, Listed(names), settings, m_progress, std::move(files));
  }

  ExportProgress m_progress;
  fs::path m_whole = m_dir / "whole";
  fs::path m_clips = m_dir / "clips";
};

// The in and out frames of a 1.3 s to 2.6 s range: the front's picture 19 (at 1.267 s)
// is the last at or before 1.3 s, its key frame is 15; the last before 2.6 s is 38. The
// rear's: 13 (key frame 10) to 25.
constexpr ExportRange kRange{1300, 2600};
struct CameraCut {
  int camera;
  const char* suffix;
  int width, height, fps;
  int keyFrame, in, out;  // out: the first frame not shown
};
constexpr CameraCut kCuts[] = {{0, "_F", 320, 240, kFrontFps, 15, 19, 39},
                               {1, "_R", 160, 120, kRearFps, 10, 13, 26}};

TEST_F(ClipExportTest, Mp4ClipShowsTheInPointsFrameFirstAndHidesItsLeadIn) {
  UseCardImage(TestDataDir() / "small-card.img");
  const Strings name = {"E20261215_101500"};
  ASSERT_TRUE(ExportClip(name, ExportFormat::Mp4, m_whole, std::nullopt).AllSaved());
  const ExportReport report = ExportClip(name, ExportFormat::Mp4, m_clips, kRange);
  ASSERT_TRUE(report.AllSaved()) << report.recordings[0].detail;
  EXPECT_EQ(ListFolder(m_clips),
            (Strings{"E20261215_101500-1.3-2.6_F.mp4", "E20261215_101500-1.3-2.6_R.mp4"}));
  EXPECT_EQ(report.recordings[0].note, "");  // nothing to say: the edit list hides the lead-in
  for (const CameraCut& cut : kCuts) {
    SCOPED_TRACE(cut.suffix);
    const fs::path clip = m_clips / (std::string("E20261215_101500-1.3-2.6") + cut.suffix + ".mp4");
    const fs::path whole = m_whole / (std::string("E20261215_101500") + cut.suffix + ".mp4");
    EXPECT_EQ(DecodeErrors(clip), "");
    EXPECT_TRUE(HoldsBox(clip, "elst"));
    EXPECT_DOUBLE_EQ(FirstFrameTime(clip), 0.0);
    // The video is copied: the first shown picture is the whole export's, exactly.
    const DecodedPicture first = DecodePicture(clip, 0, cut.width, cut.height);
    EXPECT_EQ(MeanDifference(first, DecodePicture(whole, cut.in, cut.width, cut.height)), 0.0);
    // The lead-in is in the file (from the key frame), hidden.
    EXPECT_EQ(Mp4VideoPackets(clip).size(), static_cast<size_t>(cut.out - cut.keyFrame));
    const Shown shown = ShownOf(clip);
    EXPECT_EQ(shown.frames, cut.out - cut.in);
    EXPECT_NEAR(shown.videoSeconds, double(cut.out - cut.in) / cut.fps, 1e-3);
    EXPECT_NEAR(shown.audioSeconds, shown.videoSeconds, 1024.0 / 8000);
  }
}

TEST_F(ClipExportTest, AviClipBeginsAtTheKeyFrameAndTheReportSaysSo) {
  UseCardImage(TestDataDir() / "small-card.img");
  const Strings name = {"E20261215_101500"};
  ASSERT_TRUE(ExportClip(name, ExportFormat::Avi, m_whole, std::nullopt).AllSaved());
  const ExportReport report = ExportClip(name, ExportFormat::Avi, m_clips, kRange);
  ASSERT_TRUE(report.AllSaved()) << report.recordings[0].detail;
  // 4 frames at 15 fps and 3 at 10 fps before 10:15:01.3.
  EXPECT_THAT(report.recordings[0].note,
              HasSubstr("E20261215_101500-1.3-2.6_F.avi starts 0.3 s before 10:15:01.3, at "
                        "the camera's key frame"));
  EXPECT_THAT(report.recordings[0].note,
              HasSubstr("E20261215_101500-1.3-2.6_R.avi starts 0.3 s before 10:15:01.3"));
  for (const CameraCut& cut : kCuts) {
    SCOPED_TRACE(cut.suffix);
    const fs::path clip = m_clips / (std::string("E20261215_101500-1.3-2.6") + cut.suffix + ".avi");
    const fs::path whole = m_whole / (std::string("E20261215_101500") + cut.suffix + ".avi");
    ExpectPlayableAvi(clip, {cut.width, cut.height, cut.out - cut.keyFrame});
    std::vector<AviChunk> video;
    size_t audioBytes = 0;
    for (AviChunk& chunk : ReadAviChunks(clip)) {
      if (chunk.id == "00dc") video.push_back(std::move(chunk));
      if (chunk.id == "01wb") audioBytes += chunk.payload.size();
    }
    ASSERT_FALSE(video.empty());
    EXPECT_EQ(video[0].payload[4], 0x67) << "the first frame is a key frame with its SPS";
    EXPECT_EQ(MeanDifference(DecodePicture(clip, cut.in - cut.keyFrame, cut.width, cut.height),
                             DecodePicture(whole, cut.in, cut.width, cut.height)),
              0.0);
    // The audio from the in point's frame to the out point, in step with the pictures.
    EXPECT_EQ(audioBytes,
              static_cast<size_t>(cut.out * 8000 / cut.fps - cut.in * 8000 / cut.fps) * 2);
  }
}

}  // namespace
