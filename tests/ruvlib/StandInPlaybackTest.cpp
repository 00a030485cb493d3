// The stand-in device library's playback of the small card: every stream given back
// byte for byte, the frames' fields, the end of a recording and playbacks side by side.

#include <algorithm>

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "tests/ruvlib/StandInSmallCard.h"
#include "tests/ruvlib/StandInTestSupport.h"

namespace {

using namespace ruvtest;

TEST_F(SmallCardTest, PlaybackGivesBackEveryStreamByteForByte) {
  const Playback p = PlayAll(m_h, 0, InfoOf(m_h, 0, "E20261215_101500").startParam());
  EXPECT_EQ(p.result, ruv::kPlaybackEnd);
  EXPECT_EQ(Concatenate(p, 0, ruv::kKindVideo), m_front);
  EXPECT_EQ(Concatenate(p, 1, ruv::kKindVideo), m_rear);
  EXPECT_EQ(Concatenate(p, 0, ruv::kKindAudio), m_audio);
  EXPECT_EQ(CountOf(p, 0, ruv::kKindVideo), 60u);
  EXPECT_EQ(CountOf(p, 1, ruv::kKindVideo), 40u);
  EXPECT_EQ(CountOf(p, 0, ruv::kKindAudio), 16u);  // 4 s of 0.25 s blocks
  EXPECT_EQ(p.frames.size(), 116u);
}

TEST_F(SmallCardTest, FramesCarryFlagsSizesValuesInTimeOrder) {
  const Playback p = PlayAll(m_h, 0, 1000);
  ASSERT_EQ(p.result, ruv::kPlaybackEnd);
  std::map<std::pair<int, int>, int> keyFrames;
  std::map<int, uint32_t> nextIndex;  // per stream
  double lastTime = -1;
  for (size_t i = 0; i < p.frames.size(); ++i) {
    const Frame& f = p.frames[i];
    EXPECT_EQ(f.value, i);
    EXPECT_EQ(static_cast<size_t>(f.size), f.payload.size());
    const bool beginsWithSps = f.payload.size() > 4 && f.payload[0] == 0 && f.payload[1] == 0 &&
                               f.payload[2] == 0 && f.payload[3] == 1 && f.payload[4] == 0x67;
    if (f.kind == ruv::kKindVideo) {
      EXPECT_EQ(f.flag, beginsWithSps ? 1 : 0) << "frame " << i;
      ASSERT_GE(f.payload.size(), 4u);
      EXPECT_TRUE(f.payload[0] == 0 && f.payload[1] == 0)
          << "a video frame starts with its start code";
    } else {
      EXPECT_EQ(f.flag, 0);
      EXPECT_LE(f.payload.size(), 4000u);
    }
    if (f.flag) ++keyFrames[{f.channel, f.kind}];
    const int stream = f.kind == ruv::kKindAudio ? 2 : f.channel;
    const double rate = stream == 0 ? 15 : stream == 1 ? 10 : 4;
    const double time = nextIndex[stream]++ / rate;
    EXPECT_GE(time, lastTime) << "frame " << i << " is out of time order";
    lastTime = time;
  }
  EXPECT_EQ((keyFrames[{0, ruv::kKindVideo}]), 4);  // one per second
  EXPECT_EQ((keyFrames[{1, ruv::kKindVideo}]), 4);
}

TEST_F(SmallCardTest, MaxSecondsKeepsTheStartOfEveryStream) {
  const Playback p = PlayAll(m_h, 1, InfoOf(m_h, 1, "R20261215_102000").startParam());
  EXPECT_EQ(p.result, ruv::kPlaybackEnd);
  EXPECT_EQ(CountOf(p, 0, ruv::kKindVideo), 30u);
  EXPECT_EQ(CountOf(p, 1, ruv::kKindVideo), 20u);
  EXPECT_EQ(CountOf(p, 0, ruv::kKindAudio), 8u);
  const auto front = Concatenate(p, 0, ruv::kKindVideo);
  EXPECT_EQ(front, Prefix(m_front, front.size()));
  EXPECT_EQ(Concatenate(p, 0, ruv::kKindAudio), Prefix(m_audio, 8 * 4000));
  EXPECT_EQ(ListCategory(m_h, 1)[0].seconds, 2);
}

TEST_F(SmallCardTest, AfterTheEndEveryCallReturnsTheEndAndTouchesNothing) {
  Api().PBInit(m_h);
  Api().PBStart(m_h, 2, 0, 1002);
  FrameReader reader;
  int32_t r;
  size_t frames = 0;
  while ((r = ReadFrame(m_h, reader)) == 0) ++frames;
  EXPECT_EQ(r, ruv::kPlaybackEnd);
  EXPECT_EQ(frames, 76u);  // front only: 60 video + 16 audio
  reader.channel = reader.kind = reader.flag = 0x5A;
  reader.size = -77;
  reader.value = 0xDEADBEEF;
  std::fill(reader.buffer.begin(), reader.buffer.begin() + 16, 0x5A);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadFrame(m_h, reader), 1);
  EXPECT_EQ(reader.channel, 0x5A);
  EXPECT_EQ(reader.kind, 0x5A);
  EXPECT_EQ(reader.flag, 0x5A);
  EXPECT_EQ(reader.size, -77);
  EXPECT_EQ(reader.value, 0xDEADBEEFu);
  EXPECT_EQ(reader.buffer[0], 0x5A);
}

TEST_F(SmallCardTest, ReadingWithoutAStartedRecordingGivesThree) {
  EXPECT_EQ(PlayAll(m_h, 0, 424242).result, ruv::kPlaybackError);  // no such startParam
  Handle fresh;
  FrameReader reader;
  EXPECT_EQ(ReadFrame(fresh, reader), ruv::kPlaybackError);
}

TEST_F(SmallCardTest, PlaybackRestartsFromTheFirstFrame) {
  Api().PBInit(m_h);
  Api().PBStart(m_h, 0, 0, 1000);
  FrameReader reader;
  reader.value = 99;
  for (int i = 0; i < 5; ++i) ReadFrame(m_h, reader);
  EXPECT_EQ(reader.value, 4u);
  EXPECT_EQ(PlayAll(m_h, 0, 1000).frames.size(), 116u);
}

TEST_F(SmallCardTest, TwoHandlesPlayIndependently) {
  Handle other;
  Api().PBStart(m_h, 0, 0, 1000);
  Api().PBStart(other, 3, 0, 1003);
  FrameReader a, b;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(ReadFrame(m_h, a), 0);
    ASSERT_EQ(ReadFrame(other, b), 0);
    EXPECT_EQ(a.value, static_cast<uint32_t>(i));
    EXPECT_EQ(b.value, static_cast<uint32_t>(i));
  }
}

}  // namespace
