// The combined picture as the export writes it: recordings of a card whose front camera
// films plain red and whose rear camera films plain blue go through the stand-in device
// library into one MP4 each (or one per joined drive), which ffprobe reads back and
// ffmpeg decodes; the pictures are checked pixel by pixel. Damaged video keeps no file.

#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

#include "ExportTestSupport.h"
#include "Mp4TestSupport.h"
#include "common/H264.h"
#include "export/CombinedPictureSink.h"
#include "export/ExportJob.h"
#include "tests/support/BuildFolders.h"
#include "tests/support/Files.h"
#include "tests/support/ListedRecordings.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/TempDir.h"

using namespace exporttest;
using namespace testsupport;
using namespace mp4test;
using testing::HasSubstr;
using Strings = std::vector<std::string>;

namespace {

constexpr int kFrontFps = 15;
constexpr int kRearFps = 10;

// Where the rear picture goes in a 320x240 front picture: a third of the width (106),
// the rear's 4:3 aspect (80 high), 8 pixels (1/40 of the width) from the corner.
struct Area {
  int x, y, width, height;
  int CentreX() const { return x + width / 2; }
  int CentreY() const { return y + height / 2; }
};
constexpr Area kInset{206, 152, 106, 80};
// The time text's black box, top left, clear of the inset: 19 characters 6 pixels apart.
constexpr Area kTimeBox{8, 8, 118, 12};

class CombinedExportTest : public StandInCardTest {
 protected:
  // Made once for the suite: x264 is the slow part.
  static void SetUpTestSuite() {
    s_media = std::make_unique<TempDir>();
    EncodeTestH264(*s_media / "red.h264", "color=c=red:size=320x240:rate=15:duration=2", kFrontFps);
    EncodeTestH264(*s_media / "blue.h264", "color=c=blue:size=160x120:rate=10:duration=2",
                   kRearFps);
    // The red video with the slices of its second key frame overwritten.
    std::vector<uint8_t> damaged = ReadBytes(*s_media / "red.h264");
    const size_t second = FindSecondKeyFrame(damaged);
    ASSERT_NE(second, 0u);
    for (size_t i = second + 40; i < second + 400 && i < damaged.size(); ++i) damaged[i] = 0xFF;
    WriteBytes(*s_media / "damaged.h264", damaged);
  }
  static void TearDownTestSuite() { s_media.reset(); }

  // The byte offset of the second IDR slice (NAL type 5) in Annex B `bytes`; 0 if none.
  static size_t FindSecondKeyFrame(const std::vector<uint8_t>& bytes) {
    int seen = 0;
    for (const h264::NalUnit& nal : h264::SplitNalUnits(bytes.data(), bytes.size())) {
      if (nal.size() > 0 && nal.type == h264::kNalIdrSlice && ++seen == 2) return nal.begin - 3;
    }
    return 0;
  }

  // A recording of `seconds` seconds of the media named (rear empty: no rear camera).
  static std::string Recording(int category, const std::string& name, int seconds,
                               const std::string& front = "red.h264",
                               const std::string& rear = "blue.h264") {
    std::string media = " front=" + (*s_media / front).string();
    if (!rear.empty()) media += " rear=" + (*s_media / rear).string();
    return "recording " + std::to_string(category) + " " + name +
           "\n  fps 15 10\n  picture 320 240 160 120\n" + "  seconds " + std::to_string(seconds) +
           "\n  media" + media + " audio=" + (TestDataDir() / "media" / "audio.pcm").string() +
           " max-seconds=" + std::to_string(seconds) + "\n";
  }

  ExportReport Export(const Strings& names, CombinedExportSettings settings, bool join = false,
                      int32_t listedSeconds = 2) {
    std::vector<ListedRecording> recordings;
    for (const std::string& name : names) recordings.push_back(Listed(name, listedSeconds));
    ExportSettings chosen = Settings(m_out, ExportFormat::CombinedMp4, join);
    chosen.combined = settings;
    return exporttest::Export(m_lib, recordings, chosen, m_progress);
  }

  static CombinedExportSettings Layout(PictureLayout layout, bool timeText = true) {
    CombinedExportSettings settings;
    settings.layout = layout;
    settings.timeText = timeText;
    return settings;
  }

  static std::unique_ptr<TempDir> s_media;
  ExportProgress m_progress;  // shows nothing
  fs::path m_out = m_dir / "out";
};
std::unique_ptr<TempDir> CombinedExportTest::s_media;

void ExpectColourAt(const DecodedPicture& picture, int x, int y, const Rgb& colour,
                    const char* what) {
  const Rgb seen = picture.At(x, y);
  EXPECT_TRUE(Near(seen, colour)) << what << " at (" << x << ", " << y << "): " << seen.r << ","
                                  << seen.g << "," << seen.b;
}

// Each layout and a recording without rear video: one file named after the recording,
// the picture of the expected size with each camera where the layout puts it, audio as
// in the MP4 export, every frame of the front camera.
TEST_F(CombinedExportTest, EachLayoutPutsTheCamerasInTheirPlaces) {
  struct Case {
    const char* title;
    PictureLayout layout;
    bool rear;
    int width, height;
  };
  const Case cases[] = {
      {"pip", PictureLayout::Pip, true, 320, 240},
      {"side", PictureLayout::Side, true, 640, 240},
      {"pip without rear", PictureLayout::Pip, false, 320, 240},
      {"side without rear", PictureLayout::Side, false, 320, 240},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    UseCard(Recording(1, "R20261215_080000", 2, "red.h264", c.rear ? "blue.h264" : ""));
    fs::remove_all(m_out);
    const ExportReport report = Export({"R20261215_080000"}, Layout(c.layout));
    ASSERT_EQ(report.recordings.size(), 1u);
    ASSERT_EQ(report.recordings[0].outcome, RecordingOutcome::Saved) << report.recordings[0].detail;
    EXPECT_EQ(ListFolder(m_out), Strings{"R20261215_080000.mp4"});  // and no temporary file
    const fs::path file = m_out / "R20261215_080000.mp4";
    ExpectPlayableMp4(file, {c.width, c.height, 2 * kFrontFps, kFrontFps, true});

    const DecodedPicture picture = DecodePicture(file, kFrontFps, c.width, c.height);
    ASSERT_EQ(picture.width, c.width);
    ExpectColourAt(picture, 100, 120, kRed, "front");
    if (c.layout == PictureLayout::Pip) {
      ExpectColourAt(picture, kInset.CentreX(), kInset.CentreY(), c.rear ? kBlue : kRed, "inset");
      // Just outside the inset's edges the front shows.
      ExpectColourAt(picture, kInset.x - 3, kInset.CentreY(), kRed, "left of the inset");
      ExpectColourAt(picture, kInset.CentreX(), kInset.y - 3, kRed, "above the inset");
      ExpectColourAt(picture, kInset.CentreX(), kInset.y + kInset.height + 3, kRed,
                     "below the inset");
      ExpectColourAt(picture, kInset.x + 3, kInset.y + 3, c.rear ? kBlue : kRed,
                     "inset's top-left corner");
    } else if (c.rear) {
      ExpectColourAt(picture, 316, 120, kRed, "front's right edge");
      ExpectColourAt(picture, 324, 120, kBlue, "rear's left edge");
      ExpectColourAt(picture, 480, 230, kBlue, "rear");
    }
  }
}

// The card delivers each moment's front picture first and the rear's right after it: the
// very first combined picture shows both cameras, in both layouts.
TEST_F(CombinedExportTest, FirstPictureShowsTheRear) {
  UseCard(Recording(1, "R20261215_080000", 2));
  for (PictureLayout layout : {PictureLayout::Pip, PictureLayout::Side}) {
    SCOPED_TRACE(layout == PictureLayout::Pip ? "pip" : "side");
    fs::remove_all(m_out);
    ASSERT_TRUE(Export({"R20261215_080000"}, Layout(layout, false)).AllSaved());
    const int width = layout == PictureLayout::Pip ? 320 : 640;
    const DecodedPicture first = DecodePicture(m_out / "R20261215_080000.mp4", 0, width, 240);
    ASSERT_EQ(first.width, width);
    ExpectColourAt(first, 100, 120, kRed, "front");
    if (layout == PictureLayout::Pip) {
      for (int x = kInset.x + 4; x < kInset.x + kInset.width - 4; x += 8) {
        for (int y = kInset.y + 4; y < kInset.y + kInset.height - 4; y += 8) {
          ExpectColourAt(first, x, y, kBlue, "inset");
        }
      }
      ExpectColourAt(first, kInset.x - 3, kInset.CentreY(), kRed, "left of the inset");
    } else {
      ExpectColourAt(first, 480, 120, kBlue, "rear");
    }
  }
}

// The recorder's time is drawn unless turned off; for a joined drive it starts again at
// each recording's own time, so a recording that starts a second late shows it.
TEST_F(CombinedExportTest, TimeTextFollowsEachRecordingOfADrive) {
  // R..080003 starts one second after R..080000 (2 s) ended: still the same drive.
  UseCard(Recording(1, "R20261215_080000", 2) + Recording(1, "R20261215_080003", 2));
  ASSERT_TRUE(Export({"R20261215_080000", "R20261215_080003"}, Layout(PictureLayout::Pip), true)
                  .AllSaved());
  const fs::path joined = m_out / "R20261215_080000-R20261215_080003.mp4";
  ASSERT_EQ(ListFolder(m_out), Strings{joined.filename().string()});
  ExpectPlayableMp4(joined, {320, 240, 4 * kFrontFps, kFrontFps, true});

  fs::path alone = m_dir / "alone";
  std::swap(alone, m_out);
  ASSERT_TRUE(Export({"R20261215_080003"}, Layout(PictureLayout::Pip)).AllSaved());
  std::swap(alone, m_out);
  const fs::path secondAlone = alone / "R20261215_080003.mp4";

  // The box's pixels that differ between two pictures (beyond coding noise).
  auto differingInBox = [](const DecodedPicture& a, const DecodedPicture& b) {
    int differing = 0;
    for (int y = kTimeBox.y; y < kTimeBox.y + kTimeBox.height; ++y) {
      for (int x = kTimeBox.x; x < kTimeBox.x + kTimeBox.width; ++x) {
        if (!Near(a.At(x, y), b.At(x, y), 96)) ++differing;
      }
    }
    return differing;
  };
  const DecodedPicture lastOfFirst =
      DecodePicture(joined, 2 * kFrontFps - 1, 320, 240);                               // 08:00:01
  const DecodedPicture firstOfSecond = DecodePicture(joined, 2 * kFrontFps, 320, 240);  // 08:00:03
  const DecodedPicture secondOnItsOwn = DecodePicture(secondAlone, 0, 320, 240);        // 08:00:03
  ASSERT_GT(firstOfSecond.width, 0);
  EXPECT_EQ(differingInBox(firstOfSecond, secondOnItsOwn), 0);
  EXPECT_GT(differingInBox(firstOfSecond, lastOfFirst), 4);
  // The text is white on black, where the front camera shows red.
  EXPECT_FALSE(Near(firstOfSecond.At(kTimeBox.x + 1, kTimeBox.y + 1), kRed));

  // Turned off, the corner shows the front camera.
  fs::remove_all(m_out);
  ASSERT_TRUE(Export({"R20261215_080000"}, Layout(PictureLayout::Pip, false)).AllSaved());
  const DecodedPicture plain = DecodePicture(m_out / "R20261215_080000.mp4", 0, 320, 240);
  ASSERT_GT(plain.width, 0);
  for (int x = kTimeBox.x; x < kTimeBox.x + kTimeBox.width; x += 4) {
    ExpectColourAt(plain, x, kTimeBox.y + kTimeBox.height / 2, kRed, "the corner without the time");
  }
}

// What cannot be combined is reported with its reason, and no file of it stays.
TEST_F(CombinedExportTest, WhatCannotBeCombinedKeepsNoFile) {
  struct Case {
    const char* title;
    std::string manifest;
    bool join;
    const char* reason;
  };
  const Case cases[] = {
      {"damaged front video", Recording(1, "R20261215_080000", 2, "damaged.h264"), false,
       "front camera"},
      {"a drive with a damaged recording",
       Recording(1, "R20261215_080000", 2) + Recording(1, "R20261215_080002", 2, "damaged.h264"),
       true, "front camera"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    UseCard(c.manifest);
    fs::remove_all(m_out);
    const Strings names =
        c.join ? Strings{"R20261215_080000", "R20261215_080002"} : Strings{"R20261215_080000"};
    const ExportReport report = Export(names, Layout(PictureLayout::Side), c.join);
    ASSERT_FALSE(report.recordings.empty());
    for (const RecordingResult& r : report.recordings) {
      EXPECT_EQ(r.outcome, RecordingOutcome::Failed) << r.name;
    }
    EXPECT_THAT(report.recordings.back().detail, HasSubstr(c.reason));
    EXPECT_EQ(ListFolder(m_out), Strings{});
  }
}

// The mean difference per channel of two decoded pictures of one size.
double MeanDifference(const DecodedPicture& a, const DecodedPicture& b) {
  if (a.rgb.size() != b.rgb.size() || a.rgb.empty()) return 255;
  double sum = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) {
    sum += std::abs(static_cast<unsigned char>(a.rgb[i]) - static_cast<unsigned char>(b.rgb[i]));
  }
  return sum / static_cast<double>(a.rgb.size());
}

// A camera that records full range (yuvj420p, as many recorders' sensors give it): the
// combined picture is limited range, so a player shows the camera's dark and bright
// greys as they were, not crushed and clipped; the camera's BT.709 tags and its pixel
// aspect go into the combined stream.
TEST_F(CombinedExportTest, FullRangeCameraKeepsItsGreysAndTags) {
  EncodeTestH264(*s_media / "full-range.h264",
                 "color=c=0x202020:size=320x240:rate=15:duration=2,"
                 "drawbox=x=160:y=0:w=160:h=240:color=0xE0E0E0:t=fill,setsar=4/3",
                 kFrontFps,
                 {"-pix_fmt", "yuvj420p", "-color_primaries", "bt709", "-color_trc", "bt709",
                  "-colorspace", "bt709"});
  ASSERT_EQ(ProbeVideoSignal(*s_media / "full-range.h264").colorRange, "pc");
  UseCard(Recording(1, "R20261215_080000", 2, "full-range.h264"));
  const ExportReport report = Export({"R20261215_080000"}, Layout(PictureLayout::Pip, false));
  ASSERT_EQ(report.recordings.size(), 1u);
  ASSERT_EQ(report.recordings[0].outcome, RecordingOutcome::Saved) << report.recordings[0].detail;
  const fs::path file = m_out / "R20261215_080000.mp4";
  ExpectPlayableMp4(file, {320, 240, 2 * kFrontFps, kFrontFps, true});

  const VideoSignal signal = ProbeVideoSignal(file);
  EXPECT_EQ(signal.pixelFormat, "yuv420p");
  EXPECT_EQ(signal.colorRange, "tv");
  EXPECT_EQ(signal.colorPrimaries, "bt709");
  EXPECT_EQ(signal.colorTransfer, "bt709");
  EXPECT_EQ(signal.colorSpace, "bt709");
  EXPECT_EQ(signal.sampleAspectRatio, "4:3");

  // Samples copied as they are would show the dark grey at 19 and the bright one at 242.
  const DecodedPicture picture = DecodePicture(file, kFrontFps, 320, 240);
  ASSERT_EQ(picture.width, 320);
  for (const auto& [x, y, grey] : {std::tuple{60, 120, 0x20}, std::tuple{240, 60, 0xE0}}) {
    const Rgb seen = picture.At(x, y);
    EXPECT_TRUE(Near(seen, Rgb{grey, grey, grey}, 4))
        << "at (" << x << ", " << y << "): " << seen.r << "," << seen.g << "," << seen.b << " for "
        << grey;
  }
}

// A front camera whose H.264 has B-frames (its pictures coded out of display order):
// the combined picture shows them in display order, each at its own moment, as the
// camera's own MP4 file does.
TEST_F(CombinedExportTest, FrontCameraWithBFramesCombinesInDisplayOrder) {
  for (const char* profile : {"main", "high"}) {
    SCOPED_TRACE(profile);
    const fs::path front = *s_media / (std::string("b-frames-") + profile + ".h264");
    EncodeTestH264(front, "testsrc2=size=320x240:rate=15:duration=2", kFrontFps,
                   {"-bf", "3", "-profile:v", profile});
    ASSERT_TRUE(h264::MayReorder(ReadBytes(front).data(), ReadBytes(front).size()));
    UseCard(Recording(1, "R20261215_080000", 2, front.filename().string(), ""));
    fs::remove_all(m_out);
    const ExportReport report = Export({"R20261215_080000"}, Layout(PictureLayout::Pip, false));
    ASSERT_EQ(report.recordings.size(), 1u);
    ASSERT_EQ(report.recordings[0].outcome, RecordingOutcome::Saved) << report.recordings[0].detail;
    const fs::path file = m_out / "R20261215_080000.mp4";
    ExpectPlayableMp4(file, {320, 240, 2 * kFrontFps, kFrontFps, true});

    // Each combined picture is the camera's picture of its moment, not a neighbour's.
    for (const int at : {1, 2, 3, 7, 16, 29}) {
      SCOPED_TRACE(at);
      const DecodedPicture combined = DecodePicture(file, at, 320, 240);
      const double own = MeanDifference(combined, DecodePicture(front, at, 320, 240));
      EXPECT_LT(own, 4.0);
      for (const int other : {at - 1, at + 1}) {
        if (other < 0 || other >= 2 * kFrontFps) continue;
        EXPECT_LT(own, MeanDifference(combined, DecodePicture(front, other, 320, 240)))
            << "closer to picture " << other;
      }
    }
  }
}

}  // namespace
