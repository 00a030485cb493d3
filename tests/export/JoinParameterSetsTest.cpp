// Recordings join only when each camera's parameter sets are the same bytes: the plan
// decides by the card's file information alone and the conversion compares the sets as
// each recording's opening frames arrive (over the scripted library: the card is asked
// once per recording, and a camera that never opens cannot hold the conversion up), and
// real Baseline and High media of one size and rate through the stand-in library.

#include <algorithm>

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "Mp4TestSupport.h"
#include "device/FileInfoRecord.h"
#include "device/RuvBinding.h"
#include "export/ExportJob.h"
#include "export/FrameReading.h"
#include "export/Mp4CameraSink.h"
#include "tests/device/ScriptedLibrary.h"
#include "tests/support/BuildFolders.h"
#include "tests/support/Files.h"
#include "tests/support/ListedRecordings.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using namespace exporttest;
using namespace testsupport;
using namespace mp4test;
using Strings = std::vector<std::string>;
using Runs = std::vector<std::vector<size_t>>;

namespace {

ScriptedFrame Frame(uint8_t channel, uint8_t kind, uint8_t flag,
                    std::initializer_list<uint8_t> payload) {
  ScriptedFrame f{};
  f.channel = channel;
  f.kind = kind;
  f.flag = flag;
  f.size = static_cast<int32_t>(payload.size());
  for (uint8_t b : payload) f.payload[f.payloadBytes++] = b;
  return f;
}

// Opening frames holding an SPS and a PPS (16 bytes, all a scripted frame holds).
const ScriptedFrame kOpensFront =
    Frame(0, 1, 1, {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1F, 0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80});
const ScriptedFrame kOpensRear =
    Frame(1, 1, 1, {0, 0, 0, 1, 0x67, 0x64, 0x00, 0x1F, 0, 0, 0, 1, 0x68, 0xEB, 0xE3, 0xCB});
const ScriptedFrame kFrontVideo = Frame(0, 1, 0, {0, 0, 0, 1, 0x41, 0xF1});
const ScriptedFrame kAudio = Frame(0, 2, 0, {1, 2, 3, 4});
const ScriptedFrame kUnknown = Frame(9, 9, 9, {});

// A front camera that opens and delivers 1500 frames, audio between them, and a rear
// camera that never opens.
std::vector<ScriptedFrame> ManyFrames() {
  std::vector<ScriptedFrame> frames = {kOpensFront};
  for (int i = 0; i < 1500; ++i) frames.insert(frames.end(), {kFrontVideo, kAudio});
  return frames;
}

class OneReadPerRecording : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(m_lib.Load(m_scripted.Folder()), 1) << m_lib.LastError();
    m_scripted.SetDrive(1);
  }

  // Both recordings with a front camera, and a rear one when `rear`.
  void Describe(bool rear) {
    for (const ListedRecording& r : m_recordings) {
      FileInfoRecord info;
      info.Clear();
      const struct {
        int camera;
        uint8_t fps;
        uint16_t width, height;
      } cameras[] = {{0, 30, 64, 48}, {1, 15, 32, 24}};
      for (const auto& camera : cameras) {
        if (camera.camera == 1 && !rear) continue;
        info.setCount(camera.camera, 1);
        info.setFps(camera.camera, camera.fps);
        info.setWidth(camera.camera, camera.width);
        info.setHeight(camera.camera, camera.height);
      }
      m_scripted.SetFileInfo(r.name, info.data());
    }
  }

  testsupport::ScriptedLibrary m_scripted;
  CRuvLib m_lib;
  TempDir m_dir;
  const std::vector<ListedRecording> m_recordings = {Listed("R20261215_080000", 60),
                                                     Listed("R20261215_080100", 60)};
};

// The joined plan asks each recording's file information once and plays nothing; the
// export then starts each recording once and asks nothing more. Every recording gets the
// same frames here, so the parameter sets read alike and the two join, also when the rear
// camera the card lists never opens (the hold ends with the recording).
TEST_F(OneReadPerRecording, PlanAsksOnceAndPlaysNothing) {
  const struct {
    const char* title;
    bool rear;
    std::vector<ScriptedFrame> frames;
  } cases[] = {
      {"front only", false, {kUnknown, kAudio, kOpensFront, kFrontVideo}},
      {"both cameras", true, {kOpensFront, kFrontVideo, kAudio, kOpensRear, kFrontVideo}},
      {"a rear camera that never opens", true, {kOpensFront, kFrontVideo, kAudio}},
      {"more frames than a recording's start is held for", true, ManyFrames()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    Describe(c.rear);
    m_scripted.SetFrames(c.frames, 1, 1);
    const fs::path out = m_dir / "out";
    fs::remove_all(out);
    ExportJob job(m_lib);
    const int infoBefore = m_scripted.Calls("RUV_Get_File_Info");
    const int startsBefore = m_scripted.Calls("RUV_PB_Start");
    const int readsBefore = m_scripted.Calls("RUV_Read_Frame");
    ExportProgress progress;
    const ExportReport report =
        job.Run({m_recordings, Settings(out, ExportFormat::Avi, true)}, progress);
    EXPECT_EQ(m_scripted.Calls("RUV_Get_File_Info") - infoBefore, 2);
    EXPECT_EQ(m_scripted.Calls("RUV_PB_Start") - startsBefore, 2);
    EXPECT_EQ(m_scripted.Calls("RUV_Read_Frame") - readsBefore,
              2 * static_cast<int>(c.frames.size() + 1));
    ASSERT_EQ(report.recordings.size(), 2u);
    for (const RecordingResult& r : report.recordings) {
      EXPECT_EQ(r.outcome, RecordingOutcome::Saved) << r.name << ": " << r.detail;
    }
    const std::string joined = "R20261215_080000-R20261215_080100_F.avi";
    EXPECT_EQ(ListFolder(out).front(), joined);
    // Both recordings' front frames are in the joined file, the held ones included.
    size_t videoChunks = 0, frontFrames = 0;
    for (const AviChunk& chunk : ReadAviChunks(out / joined)) {
      if (chunk.id == "00dc") ++videoChunks;
    }
    for (const ScriptedFrame& f : c.frames) {
      if (f.channel == 0 && f.kind == 1) ++frontFrames;
    }
    EXPECT_EQ(videoChunks, 2 * frontFrames);
  }
}

// Without --join nothing is asked to plan.
TEST_F(OneReadPerRecording, NoAskingWithoutJoin) {
  Describe(true);
  m_scripted.SetFrames({kOpensFront, kOpensRear}, 1, 1);
  ExportJob job(m_lib);
  const int before = m_scripted.Calls("*");
  EXPECT_EQ(job.Plan({m_recordings, Settings(m_dir / "out", ExportFormat::Mp4)}), (Runs{{0}, {1}}));
  EXPECT_EQ(m_scripted.Calls("*"), before);
}

// The profile ffprobe reads from the file's first video stream (for an MP4: its avcC).
std::string VideoProfile(const fs::path& file) {
  const ProcessResult r =
      RunProcess({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                  "stream=profile", "-of", "default=noprint_wrappers=1:nokey=1", file.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string profile = r.out;
  while (!profile.empty() && (profile.back() == '\n' || profile.back() == '\r')) {
    profile.pop_back();
  }
  return profile;
}

class BaselineAndHighTest : public StandInCardTest {
 protected:
  // A recording of the first 2 s of the test media, its front the Baseline or the High
  // encoding of the same 320x240 pictures at 15 fps.
  static std::string Recording(const std::string& name, bool highFront) {
    const fs::path media = TestDataDir() / "media";
    const fs::path front = media / (highFront ? "front-high.h264" : "front.h264");
    return "recording 1 " + name + "\n  fps 15 10\n  picture 320 240 160 120\n  seconds 2\n" +
           "  media front=" + front.string() + " rear=" + (media / "rear.h264").string() +
           " audio=" + (media / "audio.pcm").string() + " max-seconds=2\n";
  }

  ExportReport Export(ExportFormat format, const fs::path& folder) {
    return exporttest::Export(m_lib, {Listed(m_a, 2), Listed(m_b, 2)},
                              Settings(folder, format, true), m_progress);
  }

  const std::string m_a = "R20261215_080000", m_b = "R20261215_080002";
  ExportProgress m_progress;  // shows nothing
};

// Two recordings that follow each other, of one picture size and frame rate: a Baseline
// front and a High one are two runs, each file described by its own parameter sets;
// two alike are one run whose file decodes whole.
TEST_F(BaselineAndHighTest, JoinOnlyWithTheSameParameterSets) {
  ASSERT_TRUE(fs::exists(TestDataDir() / "media" / "front-high.h264"));
  const struct {
    const char* title;
    bool highA, highB;
    bool joined;
  } cases[] = {
      {"Baseline then High", false, true, false},
      {"High then Baseline", true, false, false},
      {"High and High", true, true, true},
  };
  auto profileOf = [](bool high) { return std::string(high ? "High" : "Constrained Baseline"); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    UseCard(Recording(m_a, c.highA) + Recording(m_b, c.highB));
    for (ExportFormat format : {ExportFormat::Avi, ExportFormat::Mp4}) {
      const std::string ext = FileExtension(format);
      SCOPED_TRACE(ext);
      const fs::path out = m_dir / "out";
      fs::remove_all(out);
      const ExportReport report = Export(format, out);
      ASSERT_EQ(report.recordings.size(), 2u);
      for (const RecordingResult& r : report.recordings) {
        EXPECT_EQ(r.outcome, RecordingOutcome::Saved) << r.name << ": " << r.detail;
      }
      const Strings stems = c.joined ? Strings{m_a + "-" + m_b} : Strings{m_a, m_b};
      Strings expected;
      for (const std::string& stem : stems) {
        for (const char* camera : {"_F", "_R"}) expected.push_back(stem + camera + ext);
      }
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(ListFolder(out), expected);
      if (format != ExportFormat::Mp4) continue;
      if (c.joined) {
        const fs::path joined = out / (m_a + "-" + m_b + "_F.mp4");
        EXPECT_EQ(VideoProfile(joined), "High");
        ExpectPlayableMp4(joined, {320, 240, 2 * 2 * 15, 15, true});
      } else {
        EXPECT_EQ(VideoProfile(out / (m_a + "_F.mp4")), profileOf(c.highA));
        EXPECT_EQ(VideoProfile(out / (m_b + "_F.mp4")), profileOf(c.highB));
        ExpectPlayableMp4(out / (m_b + "_F.mp4"), {320, 240, 2 * 15, 15, true});
      }
    }
  }
}

}  // namespace
