// Clips: an export with a range, through the stand-in device library and real x264 media,
// every file read back by ffprobe and decoded by ffmpeg. The clip's first shown picture
// is the whole export's picture at the in point, its frames and audio match the range,
// the MP4 hides its lead-in behind an edit list, the AVI begins at a key frame and says
// so, a joined run is cut across its recordings (and across midnight) without reading
// the recordings outside the range, and a pulled card or a cancel keeps no clip under a
// final name.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "ExportTestSupport.h"
#include "Mp4TestSupport.h"
#include "export/ExportJob.h"
#include "export/OutputNames.h"
#include "export/RecorderTime.h"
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

uint32_t BigEndian32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i) {
    value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  }
  return value;
}

// Where the first track's (the video's) edit list starts its media, in seconds; -1 when
// the track has no edit list or one that starts at 0.
double VideoEditStart(const fs::path& file) {
  const std::string bytes = ReadText(file);
  const size_t trak = bytes.find("trak");
  const size_t next = bytes.find("trak", trak + 4);
  const size_t elst = bytes.find("elst", trak);
  const size_t mdhd = bytes.find("mdhd", trak);
  if (trak == std::string::npos || elst == std::string::npos || elst > next || mdhd > next) {
    return -1;
  }
  // elst (version 0): flags, entry count, then duration and media time of each entry;
  // mdhd (version 0): flags, creation and modification times, then the timescale.
  const uint32_t mediaTime = BigEndian32(bytes, elst + 4 + 4 + 4 + 4);
  const uint32_t timescale = BigEndian32(bytes, mdhd + 4 + 4 + 8);
  if (timescale == 0 || mediaTime == 0) return -1;
  return static_cast<double>(mediaTime) / timescale;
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
  for (const std::string& name : names) {
    ListedRecording recording;
    recording.name = name;
    recording.seconds = seconds;
    listed.push_back(recording);
  }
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
    // The video's edit list starts at the in point's frame, past the lead-in.
    EXPECT_NEAR(VideoEditStart(clip), double(cut.in - cut.keyFrame) / cut.fps, 1e-3);
    EXPECT_EQ(VideoEditStart(whole), -1);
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
    EXPECT_NEAR(ProbeMp4(clip).duration, double(cut.out - cut.in) / cut.fps, 1.0 / cut.fps);
    const Strings boxes = TopLevelBoxes(clip);
    EXPECT_LT(std::find(boxes.begin(), boxes.end(), "moov"),
              std::find(boxes.begin(), boxes.end(), "mdat"));
  }
}

// A camera that stores its pictures out of the order it shows them (B-frames): the MP4
// writer shows each group in display order, so the clip still opens on the in point's
// picture and decodes without an error.
TEST_F(ClipExportTest, Mp4ClipOfPicturesStoredOutOfOrderOpensOnTheInPoint) {
  const fs::path media = TestDataDir() / "media";
  UseCard(
      "recording 0 E20261215_101500\n  fps 15 10\n  picture 320 240 160 120\n"
      "  seconds 4\n  media front=" +
      (media / "front-bframes.h264").string() + " audio=" + (media / "audio.pcm").string() + "\n");
  const Strings name = {"E20261215_101500"};
  ASSERT_TRUE(ExportClip(name, ExportFormat::Mp4, m_whole, std::nullopt).AllSaved());
  const ExportReport report = ExportClip(name, ExportFormat::Mp4, m_clips, kRange);
  ASSERT_TRUE(report.AllSaved()) << report.recordings[0].detail;
  const fs::path clip = m_clips / "E20261215_101500-1.3-2.6_F.mp4";
  const ProcessResult strict = RunProcess(
      {"ffmpeg", "-nostdin", "-v", "warning", "-xerror", "-i", clip.u8string(), "-f", "null", "-"});
  EXPECT_EQ(strict.exitCode, 0) << strict.AllOutput();
  EXPECT_DOUBLE_EQ(FirstFrameTime(clip), 0.0);
  EXPECT_EQ(MeanDifference(DecodePicture(clip, 0, 320, 240),
                           DecodePicture(m_whole / "E20261215_101500_F.mp4", 19, 320, 240)),
            0.0);
  EXPECT_EQ(ShownOf(clip).frames, 39 - 19);
}

// The same clip through GStreamer (qtdemux and the libav decoder), where it is installed
// (scripts/setup installs it): the edit list starts its segment at the in point's frame,
// so the lead-in never reaches the sink and the first picture shown is the in point's.
TEST_F(ClipExportTest, GStreamerShowsTheInPointsFrameFirst) {
#ifdef _WIN32
  GTEST_SKIP() << "GStreamer is checked on Linux, whose clips are the same bytes";
#endif
  if (RunProcess({"gst-inspect-1.0", "avdec_h264"}).exitCode != 0) {
    GTEST_SKIP() << "GStreamer with the libav decoder is not installed";
  }
  UseCardImage(TestDataDir() / "small-card.img");
  const Strings name = {"E20261215_101500"};
  ASSERT_TRUE(ExportClip(name, ExportFormat::Mp4, m_whole, std::nullopt).AllSaved());
  ASSERT_TRUE(ExportClip(name, ExportFormat::Mp4, m_clips, kRange).AllSaved());
  const fs::path clip = m_clips / "E20261215_101500-1.3-2.6_F.mp4";
  const fs::path pictures = m_dir / "gst";
  fs::create_directories(pictures);
  const ProcessResult r =
      RunProcess({"gst-launch-1.0", "filesrc", "location=" + clip.u8string(), "!", "qtdemux", "!",
                  "avdec_h264", "!", "videoconvert", "!", "video/x-raw,format=RGB", "!",
                  "multifilesink", "location=" + (pictures / "%03d.rgb").u8string()});
  ASSERT_EQ(r.exitCode, 0) << r.AllOutput();
  const size_t shown = ListFolder(pictures).size();
  EXPECT_EQ(shown, 20u) << "the lead-in is not shown";
  DecodedPicture first;
  first.width = 320;
  first.height = 240;
  first.rgb = ReadText(pictures / "000.rgb");
  // GStreamer turns the picture into RGB its own way: the in point's picture is the nearest.
  const fs::path whole = m_whole / "E20261215_101500_F.mp4";
  const double same = MeanDifference(first, DecodePicture(whole, 19, 320, 240));
  EXPECT_LT(same, 2.0);
  for (int other : {15, 18, 20}) {
    EXPECT_LT(same, 0.5 * MeanDifference(first, DecodePicture(whole, other, 320, 240))) << other;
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
    // The audio from the key frame to the out point, in step with the pictures shown.
    EXPECT_EQ(audioBytes,
              static_cast<size_t>(cut.out * 8000 / cut.fps - cut.keyFrame * 8000 / cut.fps) * 2);
  }
}

TEST_F(ClipExportTest, CombinedClipIsExactToTheFrame) {
  UseCardImage(TestDataDir() / "small-card.img");
  const Strings name = {"E20261215_101500"};
  ASSERT_TRUE(ExportClip(name, ExportFormat::CombinedMp4, m_whole, std::nullopt).AllSaved());
  const ExportReport report = ExportClip(name, ExportFormat::CombinedMp4, m_clips, kRange);
  ASSERT_TRUE(report.AllSaved()) << report.recordings[0].detail;
  ASSERT_EQ(ListFolder(m_clips), Strings{"E20261215_101500-1.3-2.6.mp4"});
  const fs::path clip = m_clips / "E20261215_101500-1.3-2.6.mp4";
  const fs::path whole = m_whole / "E20261215_101500.mp4";
  EXPECT_EQ(DecodeErrors(clip), "");
  EXPECT_DOUBLE_EQ(FirstFrameTime(clip), 0.0);
  const Shown shown = ShownOf(clip);
  EXPECT_EQ(shown.frames, 39 - 19);  // re-encoded: no lead-in at all
  EXPECT_EQ(Mp4VideoPackets(clip).size(), 20u);
  EXPECT_NEAR(shown.audioSeconds, shown.videoSeconds, 1024.0 / 8000);
  // Encoded afresh, so not byte-equal: but nearer the whole export's picture of the in
  // point (of the moment the drawn time turns to 10:15:02, and of the out point's last)
  // than the moments beside it.
  for (const auto& [clipPicture, wholePicture] :
       {std::pair{0, 19}, std::pair{11, 30}, std::pair{19, 38}}) {
    SCOPED_TRACE(clipPicture);
    const DecodedPicture shownPicture = DecodePicture(clip, clipPicture, 320, 240);
    const double same = MeanDifference(shownPicture, DecodePicture(whole, wholePicture, 320, 240));
    EXPECT_LT(same, 4.0);

    for (int other : {wholePicture - 1, wholePicture + 1}) {
      if (other > 59) continue;
      EXPECT_LT(same, 0.6 * MeanDifference(shownPicture, DecodePicture(whole, other, 320, 240)))
          << "picture " << other;
    }
  }
}

// Side by side, the front's pictures wait for the rear's size: the lead-in is still
// decoded only, and the clip opens on the in point's moment of both cameras.
TEST_F(ClipExportTest, CombinedSideBySideClipOpensOnTheInPoint) {
  UseCardImage(TestDataDir() / "small-card.img");
  const Strings name = {"E20261215_101500"};
  ExportSettings settings = Settings(m_whole, ExportFormat::CombinedMp4);
  settings.combined.layout = PictureLayout::Side;
  ASSERT_TRUE(Export(m_lib, Listed(name), settings, m_progress).AllSaved());
  settings.folder = m_clips;
  settings.range = kRange;
  const ExportReport report = Export(m_lib, Listed(name), settings, m_progress);
  ASSERT_TRUE(report.AllSaved()) << report.recordings[0].detail;
  const fs::path clip = m_clips / "E20261215_101500-1.3-2.6.mp4";
  const fs::path whole = m_whole / "E20261215_101500.mp4";
  EXPECT_EQ(DecodeErrors(clip), "");
  EXPECT_DOUBLE_EQ(FirstFrameTime(clip), 0.0);
  EXPECT_EQ(ShownOf(clip).frames, 20);
  const int width = Probe(whole)[0].width;
  ASSERT_EQ(Probe(clip)[0].width, width);
  const DecodedPicture first = DecodePicture(clip, 0, width, 240);
  // Both cameras of the in point's moment: the rear's picture 13 beside the front's 19.
  const double same = MeanDifference(first, DecodePicture(whole, 19, width, 240));
  EXPECT_LT(same, 4.0);
  for (int other : {18, 20}) {
    EXPECT_LT(same, 0.6 * MeanDifference(first, DecodePicture(whole, other, width, 240))) << other;
  }
}

// The calls to RUV_PB_Start, by recording, of the stand-in's call log.
std::map<std::string, int> PlaybackStarts(const fs::path& log) {
  std::map<std::string, int> starts;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string call, category, name;
    words >> call >> category >> name;
    if (call == "RUV_PB_Start") ++starts[name];
  }
  return starts;
}

int64_t ModifiedAt(const fs::path& file) {
  const auto age = fs::file_time_type::clock::now() - fs::last_write_time(file);
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  return now - std::chrono::duration_cast<std::chrono::seconds>(age).count();
}

std::string CreationTime(const fs::path& file) {
  const ProcessResult r =
      RunProcess({"ffprobe", "-v", "error", "-show_entries", "format_tags=creation_time", "-of",
                  "default=noprint_wrappers=1:nokey=1", file.u8string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out.substr(0, r.out.find_first_of("\r\n"));
}

std::string Iso8601(int64_t utcSeconds) {
  const auto t = static_cast<std::time_t>(utcSeconds);
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &t);
#else
  gmtime_r(&t, &utc);
#endif
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000000Z", &utc);
  return text;
}

// Three recordings of 4 s that follow each other across midnight, joined: the run's
// clock runs 0, 4, 8 s at their starts.
class JoinedClipTest : public ClipExportTest {
 protected:
  void SetUp() override {
    std::string manifest;
    for (const std::string& name : kNames) {
      manifest += MediaRecording(0, name) + "  seconds 4\n";
    }
    UseCard(manifest);
  }
  ExportReport ExportJoined(const fs::path& folder, std::optional<ExportRange> range,
                            ExportFormat format = ExportFormat::Mp4) {
    return ExportClip(kNames, format, folder, range, true);
  }
  const Strings kNames = {"E20261215_235956", "E20261216_000000", "E20261216_000004"};
};

TEST_F(JoinedClipTest, ARangeAcrossTwoRecordingsReadsNoRecordingOutsideIt) {
  ASSERT_TRUE(ExportJoined(m_whole, std::nullopt).AllSaved());
  const fs::path log = m_dir / "calls.log";
  ScopedEnv logged("RUVLIB_CALL_LOG", log.string());
  // From 2.5 s (front picture 37 of the first, key frame 30) to 5.5 s (1.5 s into the
  // second): the third recording, after the out point, is never played.
  const ExportReport report = ExportJoined(m_clips, ExportRange{2500, 5500});
  ASSERT_EQ(report.recordings.size(), 2u);
  ASSERT_TRUE(report.AllSaved()) << report.recordings[0].detail << report.recordings[1].detail;
  EXPECT_EQ(PlaybackStarts(log), (std::map<std::string, int>{{kNames[0], 1}, {kNames[1], 1}}));
  const std::string stem = "E20261215_235956-E20261216_000000-2.5-5.5";
  EXPECT_EQ(ListFolder(m_clips), (Strings{stem + "_F.mp4", stem + "_R.mp4"}));
  EXPECT_EQ(report.recordings[0].files.size(), 2u);

  const fs::path front = m_clips / (stem + "_F.mp4");
  const fs::path wholeFront = m_whole / "E20261215_235956-E20261216_000004_F.mp4";
  EXPECT_DOUBLE_EQ(FirstFrameTime(front), 0.0);
  EXPECT_EQ(
      MeanDifference(DecodePicture(front, 0, 320, 240), DecodePicture(wholeFront, 37, 320, 240)),
      0.0);
  // 23 pictures of the first, 23 of the second (the last at 5.467 s); the rear 15 + 15.
  const Shown frontShown = ShownOf(front);
  EXPECT_EQ(frontShown.frames, 46);
  EXPECT_NEAR(frontShown.audioSeconds, frontShown.videoSeconds, 1024.0 / 8000);
  EXPECT_EQ(ShownOf(m_clips / (stem + "_R.mp4")).frames, 30);
  // Filmed at the in point: 2 s after the first recording's start, across midnight.
  const int64_t inPoint = FilmedAtUtc(kNames[0]).value() + 2;
  EXPECT_EQ(CreationTime(front), Iso8601(inPoint));
  EXPECT_NEAR(static_cast<double>(ModifiedAt(front)), static_cast<double>(inPoint), 1.0);
}

TEST_F(JoinedClipTest, ARangeWithinALaterRecordingIsItsClipAlone) {
  const fs::path log = m_dir / "calls.log";
  ScopedEnv logged("RUVLIB_CALL_LOG", log.string());
  for (ExportFormat format : {ExportFormat::Avi, ExportFormat::Mp4, ExportFormat::CombinedMp4}) {
    SCOPED_TRACE(FileExtension(format));
    fs::remove(log);
    const fs::path folder = m_clips / std::to_string(static_cast<int>(format));
    // 4.5 s to 6 s on the run's clock: 0.5 s to 2 s into the second recording.
    const ExportReport report = ExportJoined(folder, ExportRange{4500, 6000}, format);
    ASSERT_EQ(report.recordings.size(), 1u);
    EXPECT_EQ(report.recordings[0].name, kNames[1]);
    ASSERT_TRUE(report.AllSaved()) << report.recordings[0].detail;
    EXPECT_EQ(PlaybackStarts(log), (std::map<std::string, int>{{kNames[1], 1}}));
    const Strings expected =
        format == ExportFormat::CombinedMp4
            ? Strings{"E20261216_000000-0.5-2.0.mp4"}
            : Strings{std::string("E20261216_000000-0.5-2.0_F") + FileExtension(format),
                      std::string("E20261216_000000-0.5-2.0_R") + FileExtension(format)};
    EXPECT_EQ(ListFolder(folder), expected);
  }
}

// A range that reaches the job only through a fault of its caller: refused with a
// sentence, nothing written, nothing played.
TEST_F(ClipExportTest, ARangeOutsideTheRecordingOrEmptyIsRefused) {
  UseCardImage(TestDataDir() / "small-card.img");
  struct Case {
    ExportRange range;
    const char* reason;
  };
  const Case cases[] = {
      {{-100, 1000}, "the range begins before the recording"},
      {{2000, 2000}, "the range is empty"},
      {{3000, 1000}, "the range is empty"},
      {{4000, 5000}, "the range begins at 4.0 s, at or after the end (4.0 s)"},
  };
  const fs::path log = m_dir / "calls.log";
  ScopedEnv logged("RUVLIB_CALL_LOG", log.string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const ExportReport report =
        ExportClip({"E20261215_101500"}, ExportFormat::Mp4, m_clips, c.range);
    ASSERT_EQ(report.recordings.size(), 1u);
    EXPECT_EQ(report.recordings[0].outcome, RecordingOutcome::Failed);
    EXPECT_THAT(report.recordings[0].detail, HasSubstr(c.reason));
    EXPECT_EQ(ListFolder(m_clips), Strings{});
  }
  EXPECT_TRUE(PlaybackStarts(log).empty());
}

// A card that lists more than it delivers: a range beyond what came is no success.
TEST_F(ClipExportTest, ARangeBeyondWhatTheCardDeliversFailsTheRecording) {
  UseCard(MediaRecording(0, "E20261215_101500") + "  seconds 6\n  count 90 60\n");
  for (ExportFormat format : {ExportFormat::Avi, ExportFormat::Mp4, ExportFormat::CombinedMp4}) {
    SCOPED_TRACE(FileExtension(format));
    const ExportReport report =
        ExportClip({"E20261215_101500"}, format, m_clips, ExportRange{5000, 5500});
    ASSERT_EQ(report.recordings.size(), 1u);
    EXPECT_EQ(report.recordings[0].outcome, RecordingOutcome::Failed);
    EXPECT_THAT(report.recordings[0].detail,
                HasSubstr("the recording ended before the range's beginning"));
    EXPECT_EQ(ListFolder(m_clips), Strings{});
  }
}

// An out point after the end ends the clip with the recording, and names it so.
TEST_F(ClipExportTest, AnOutPointAfterTheEndEndsTheClipThere) {
  UseCardImage(TestDataDir() / "small-card.img");
  const ExportReport report =
      ExportClip({"E20261215_101500"}, ExportFormat::Mp4, m_clips, ExportRange{3000, 9000});
  ASSERT_TRUE(report.AllSaved()) << report.recordings[0].detail;
  EXPECT_EQ(ListFolder(m_clips),
            (Strings{"E20261215_101500-3.0-4.0_F.mp4", "E20261215_101500-3.0-4.0_R.mp4"}));
  EXPECT_EQ(ShownOf(m_clips / "E20261215_101500-3.0-4.0_F.mp4").frames, 15);
}

// The bytes the device delivered of the recording in hand, as last told.
class BytesRead : public ExportProgress {
 public:
  void SetRecordingBytes(uint64_t read, uint64_t) override { last = read; }
  uint64_t last = 0;
};

// Playback stops at the out point: the library plays from the start, so a clip of the
// first second reads about a quarter of the 4 s recording, audio and both cameras in.
TEST_F(ClipExportTest, PlaybackEndsAtTheOutPoint) {
  UseCardImage(TestDataDir() / "small-card.img");
  for (ExportFormat format : {ExportFormat::Avi, ExportFormat::Mp4, ExportFormat::CombinedMp4}) {
    SCOPED_TRACE(FileExtension(format));
    BytesRead whole, clip;
    ASSERT_TRUE(
        Export(m_lib, Listed({"E20261215_101500"}), Settings(m_whole, format), whole).AllSaved());
    ExportSettings settings = Settings(m_clips, format);
    settings.range = ExportRange{0, 1000};
    const ExportReport report = Export(m_lib, Listed({"E20261215_101500"}), settings, clip);
    ASSERT_TRUE(report.AllSaved()) << report.recordings[0].detail;
    EXPECT_GT(clip.last, 0u);
    EXPECT_LT(clip.last, whole.last * 4 / 10) << clip.last << " of " << whole.last;
    fs::remove_all(m_whole);
    fs::remove_all(m_clips);
  }
}

// A card pulled or the export cancelled while a clip is written: no file under a final
// name; what was read of a pulled card under the clip's partial names, never the
// recording's.
TEST_F(ClipExportTest, APulledCardOrACancelKeepsNoClipUnderAFinalName) {
  const fs::path image = m_dir / "small.img";
  fs::copy_file(TestDataDir() / "small-card.img", image);
  UseCardImage(image);
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "card pulled");
    fs::remove_all(m_clips);
    ExportJob* running = nullptr;
    auto trigger = std::make_shared<WriteTrigger>();
    trigger->pathPart = "_F";
    trigger->afterBytes = 20000;
    trigger->action = [&] {
      if (cancel) {
        running->Cancel();
      } else {
        fs::rename(image, image.string() + ".pulled");
      }
    };
    ExportJob job(m_lib, [trigger](int) { return std::make_unique<TriggeringFile>(trigger); });
    running = &job;
    ExportSettings settings = Settings(m_clips, ExportFormat::Avi);
    settings.range = ExportRange{1000, 4000};
    const ExportReport report = job.Run({Listed({"E20261215_101500"}), settings}, m_progress);
    if (!cancel) fs::rename(image.string() + ".pulled", image);
    ASSERT_TRUE(trigger->fired.load());
    ASSERT_EQ(report.recordings.size(), 1u);
    EXPECT_TRUE(report.recordings[0].files.empty());
    if (cancel) {
      EXPECT_EQ(report.recordings[0].outcome, RecordingOutcome::Cancelled);
      EXPECT_EQ(ListFolder(m_clips), Strings{});
    } else {
      EXPECT_EQ(report.recordings[0].outcome, RecordingOutcome::CutShort);
      const Strings left = ListFolder(m_clips);
      EXPECT_FALSE(left.empty());
      for (const std::string& file : left) {
        EXPECT_THAT(file, testing::StartsWith("E20261215_101500-1.0-4.0-partial_"));
      }
    }
    UseCardImage(image);
  }
}

// The saved rule and clips: a clip is never the recording saved, nor the recording's files
// a clip; a clip of the same range is.
TEST_F(ClipExportTest, OnlyAClipOfTheSameRangeCountsAsSaved) {
  UseCardImage(TestDataDir() / "small-card.img");
  const std::string name = "E20261215_101500";
  auto exportClip = [&](ExportRange range) {
    ExportSettings settings = Settings(m_clips, ExportFormat::Mp4);
    settings.range = range;
    settings.skipSaved = true;
    return Export(m_lib, Listed({name}), settings, m_progress);
  };
  const ExportReport first = exportClip({1000, 2000});
  ASSERT_TRUE(first.AllSaved());
  EXPECT_FALSE(IsRecordingSaved(m_lib, m_clips, name, ExportFormat::Mp4));
  const ExportReport again = exportClip({1000, 2000});
  EXPECT_EQ(again.alreadySaved.size(), 1u);
  EXPECT_TRUE(again.recordings.empty());
  const ExportReport other = exportClip({1000, 2500});
  EXPECT_TRUE(other.alreadySaved.empty());
  EXPECT_TRUE(other.AllSaved());
  // The whole recording's files beside them are no clip either, and stay as they are.
  ExportSettings whole = Settings(m_clips, ExportFormat::Mp4);
  whole.skipSaved = true;
  ASSERT_TRUE(Export(m_lib, Listed({name}), whole, m_progress).AllSaved());
  const ExportReport third = exportClip({2000, 3000});
  EXPECT_TRUE(third.alreadySaved.empty());
  EXPECT_EQ(ListFolder(m_clips),
            (Strings{"E20261215_101500-1.0-2.0_F.mp4", "E20261215_101500-1.0-2.0_R.mp4",
                     "E20261215_101500-1.0-2.5_F.mp4", "E20261215_101500-1.0-2.5_R.mp4",
                     "E20261215_101500-2.0-3.0_F.mp4", "E20261215_101500-2.0-3.0_R.mp4",
                     "E20261215_101500_F.mp4", "E20261215_101500_R.mp4"}));
}

}  // namespace
