// A camera's pictures out of a spool of x264's H.264, set against the pictures ffmpeg
// decodes from the same stream: in order, after seeks either way, at another size, with
// B-frames, with a frame that does not decode; and the thumbnails made while reading.

#include "player/CameraPictures.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include <thread>

#include "ExportTestSupport.h"
#include "player/Spool.h"
#include "tests/support/BuildFolders.h"
#include "tests/support/Files.h"
#include "tests/support/MediaProbe.h"

using namespace exporttest;
using namespace testsupport;

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// The access units of a test stream, as the front camera's frames at 15 fps.
void FillFront(Spool& spool, const std::string& stream) {
  spool.SetFrameRates({15, 0});
  for (const std::vector<uint8_t>& unit :
       SplitAccessUnits(ReadBytes(TestDataDir() / "media" / stream))) {
    spool.AddVideo(0, unit.data(), unit.size());
  }
  spool.Finish(ReadEnd::Whole);
}

// The mean difference of two RGB pictures of one size, per channel.
double MeanDifference(const std::vector<uint8_t>& ours, const std::string& theirs) {
  EXPECT_EQ(ours.size(), theirs.size());
  double sum = 0;
  for (size_t i = 0; i < ours.size() && i < theirs.size(); ++i) {
    sum += std::abs(static_cast<int>(ours[i]) - static_cast<uint8_t>(theirs[i]));
  }
  return ours.empty() ? 255 : sum / static_cast<double>(ours.size());
}

class CameraPicturesTest : public testing::Test {
 protected:
  // Frame `index` as ours show it at full size, against ffmpeg's picture of that frame.
  void ExpectLikeFfmpeg(CameraPictures& pictures, size_t index, const std::string& stream) {
    std::vector<uint8_t> rgb(kWidth * kHeight * 3);
    ASSERT_EQ(pictures.Show(index, {rgb.data(), kWidth, kHeight, kWidth * 3, PixelOrder::Rgb}),
              PictureResult::Shown)
        << index;
    const DecodedPicture theirs =
        DecodePicture(TestDataDir() / "media" / stream, static_cast<int>(index), kWidth, kHeight);
    // The same decoded picture; only the conversion to RGB may round otherwise.
    EXPECT_LT(MeanDifference(rgb, theirs.rgb), 3.0) << stream << " frame " << index;
  }
  Spool m_spool;
};

TEST_F(CameraPicturesTest, EachFrameIsThePictureFfmpegDecodesForItInOrderAndAfterSeeks) {
  FillFront(m_spool, "front.h264");
  CameraPictures pictures(m_spool, 0, 2);
  // In order, across a key frame; far ahead; back; back into the group before.
  for (size_t index : {0, 1, 2, 14, 15, 16, 47, 31, 30, 29, 59, 3}) {
    ExpectLikeFfmpeg(pictures, index, "front.h264");
    EXPECT_EQ(pictures.LastIndex(), index);
  }
  EXPECT_EQ(pictures.UndecodableFrames(), 0);
  EXPECT_EQ(pictures.Width(), kWidth);
  EXPECT_EQ(pictures.Height(), kHeight);
}

// With more decoder threads than frames left after the target, the pictures of the last
// frames come out together when the stream is drained: the frame asked for is the one
// kept, not the last of them, and the next frame after it is decoded afresh.
TEST_F(CameraPicturesTest, AFrameNearTheEndIsShownWhenTheDrainGivesTheFramesAfterItToo) {
  FillFront(m_spool, "front.h264");
  CameraPictures pictures(m_spool, 0, 4);
  for (size_t index : {16, 8, 57, 58, 56, 59}) {
    ExpectLikeFfmpeg(pictures, index, "front.h264");
    EXPECT_EQ(pictures.LastIndex(), index);
  }
  EXPECT_EQ(pictures.UndecodableFrames(), 0);
}

TEST_F(CameraPicturesTest, PicturesStoredOutOfOrderAreShownInTheOrderTheyAreSeen) {
  FillFront(m_spool, "front-bframes.h264");
  CameraPictures pictures(m_spool, 0, 2);
  for (size_t index : {0, 1, 2, 3, 4, 20, 7, 59})
    ExpectLikeFfmpeg(pictures, index, "front-bframes.h264");
}

TEST_F(CameraPicturesTest, ScalesIntoBgraPixelsAtTheSizeShown) {
  FillFront(m_spool, "front.h264");
  CameraPictures pictures(m_spool, 0);
  const int width = 100, height = 76, stride = 100 * 4 + 16;
  std::vector<uint8_t> bgra(static_cast<size_t>(stride) * height, 7);
  ASSERT_EQ(pictures.Show(0, {bgra.data(), width, height, stride, PixelOrder::Bgra}),
            PictureResult::Shown);
  std::vector<uint8_t> full(kWidth * kHeight * 3);
  ASSERT_EQ(pictures.ScaleLast({full.data(), kWidth, kHeight, kWidth * 3, PixelOrder::Rgb}),
            PictureResult::Shown);
  for (int y : {10, 40, 70}) {
    for (int x : {10, 50, 90}) {
      const uint8_t* ours = &bgra[static_cast<size_t>(y) * stride + x * 4];
      EXPECT_EQ(ours[3], 255);
      // The same spot of the full picture, in RGB order.
      const uint8_t* at =
          &full[(static_cast<size_t>(y * kHeight / height) * kWidth + x * kWidth / width) * 3];
      EXPECT_NEAR(ours[2], at[0], 60) << x << "," << y;
      EXPECT_NEAR(ours[0], at[2], 60) << x << "," << y;
    }
  }
  EXPECT_EQ(bgra[static_cast<size_t>(width) * 4], 7) << "nothing written beyond a row's pixels";
}

TEST_F(CameraPicturesTest, AFrameThatDoesNotDecodeIsSkippedAndCountedOnce) {
  m_spool.SetFrameRates({15, 0});
  auto units = SplitAccessUnits(ReadBytes(TestDataDir() / "media" / "front.h264"));
  // Frame 20's slice data made noise after its header.
  std::vector<uint8_t>& damaged = units[20];
  for (size_t i = 8; i < damaged.size(); ++i) damaged[i] = static_cast<uint8_t>(i * 37 + 11);
  for (const auto& unit : units) m_spool.AddVideo(0, unit.data(), unit.size());
  m_spool.Finish(ReadEnd::Whole);
  CameraPictures pictures(m_spool, 0, 1);
  std::vector<uint8_t> rgb(kWidth * kHeight * 3);
  const PictureTarget target{rgb.data(), kWidth, kHeight, kWidth * 3, PixelOrder::Rgb};
  EXPECT_EQ(pictures.Show(19, target), PictureResult::Shown);
  EXPECT_EQ(pictures.Show(20, target), PictureResult::Undecodable);
  const long counted = pictures.UndecodableFrames();
  EXPECT_GE(counted, 1);
  EXPECT_EQ(pictures.Show(20, target), PictureResult::Undecodable);
  EXPECT_EQ(pictures.UndecodableFrames(), counted) << "each frame counted once";
  EXPECT_EQ(pictures.Show(30, target), PictureResult::Shown) << "the next key frame decodes";
  EXPECT_EQ(pictures.Show(60, target), PictureResult::NotRead);
}

TEST_F(CameraPicturesTest, ThumbnailsOfTheKeyFramesAreMadeWhileTheReadGoesOn) {
  m_spool.SetFrameRates({15, 0});
  const auto units = SplitAccessUnits(ReadBytes(TestDataDir() / "media" / "front.h264"));
  ThumbnailStrip strip(m_spool, 0, 30, kMicrosPerSecond);
  for (size_t i = 0; i < units.size(); ++i) {
    m_spool.AddVideo(0, units[i].data(), units[i].size());
    if (i == 20) {
      // The first two key frames are in: their pictures come before the rest is read.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (strip.Count() < 2 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      EXPECT_EQ(strip.Count(), 2u);
    }
  }
  m_spool.Finish(ReadEnd::Whole);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (strip.Count() < 4 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const std::vector<Thumbnail> pictures = strip.Pictures();
  ASSERT_EQ(pictures.size(), 4u);
  for (size_t i = 0; i < pictures.size(); ++i) {
    EXPECT_EQ(pictures[i].time, static_cast<Micros>(i) * kMicrosPerSecond);
    EXPECT_EQ(pictures[i].height, 30);
    EXPECT_EQ(pictures[i].width, 40);
    EXPECT_EQ(pictures[i].rgb.size(), 40u * 30 * 3);
  }
}

}  // namespace
