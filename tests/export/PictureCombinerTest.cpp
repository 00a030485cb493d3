// The combined picture: real H.264 of two known colours from x264 goes in, the output
// is written as a raw H.264 file and decoded by ffmpeg, and the decoded pictures are
// checked pixel by pixel: the layouts, the time text, the encoder's thread, the clock.
// What the combiner does with damaged or impossible input is in
// PictureCombinerFailureTest.cpp.

#include "PictureCombinerFixture.h"
#include "common/H264.h"

namespace {

using namespace combinertest;
using namespace testsupport;

// Pip: a third of 320 is 106 (even); 136/240 of it is 60; the margin is 320/40 = 8.
// Side: the rear at the front's height, 240 * 240/136 = 423.5, is 424 wide (even).
struct LayoutCase {
  const char* name;
  PictureLayout layout;
  bool withRear;
  RearWindow window;
  int picture;  // the output picture checked
  int width;
  int height;
  std::optional<Rect> rear;  // where the rear's blue is; nothing: no blue at all
};

// gtest finds this by argument lookup and prints the case's name; without it a failure would show
// the struct's raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

const Rect kPipInset{206, 172, 106, 60};
const Rect kSideRear{320, 0, 424, 240};
const LayoutCase kLayoutCases[] = {
    {"pip", PictureLayout::Pip, true, {}, 7, 320, 240, kPipInset},
    {"side", PictureLayout::Side, true, {}, 7, 744, 240, kSideRear},
    {"pip_front_only", PictureLayout::Pip, false, {}, 7, 320, 240, std::nullopt},
    {"side_front_only", PictureLayout::Side, false, {}, 7, 320, 240, std::nullopt},
    // The rear stops after half a second: its last picture stays.
    {"pip_rear_stops", PictureLayout::Pip, true, {0, 0.5}, 25, 320, 240, kPipInset},
    {"side_rear_stops", PictureLayout::Side, true, {0, 0.5}, 25, 744, 240, kSideRear},
    // The rear starts after a second: no inset before it, the inset after.
    {"pip_rear_late_before", PictureLayout::Pip, true, {1.0, 1e9}, 5, 320, 240, std::nullopt},
    {"pip_rear_late_after", PictureLayout::Pip, true, {1.0, 1e9}, 20, 320, 240, kPipInset},
    // The rear's picture delivered right after the front's belongs to it: the first
    // picture has the inset already.
    {"pip_rear_after_front_first",
     PictureLayout::Pip,
     true,
     {0, 1e9, true},
     0,
     320,
     240,
     kPipInset},
    {"side_rear_after_front_first",
     PictureLayout::Side,
     true,
     {0, 1e9, true},
     0,
     744,
     240,
     kSideRear},
    // The rear starts at front picture 15 (1 s), delivered right after it: picture 15 shows
    // it, picture 14, whose next unit was the front's picture 15, does not.
    {"pip_rear_late_after_front_14",
     PictureLayout::Pip,
     true,
     {1.0, 1e9, true},
     14,
     320,
     240,
     std::nullopt},
    {"pip_rear_late_after_front_15",
     PictureLayout::Pip,
     true,
     {1.0, 1e9, true},
     15,
     320,
     240,
     kPipInset},
};

class LayoutTest : public PictureCombinerTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutTest, PlacesTheRearPictureAndKeepsTheFrontsTiming) {
  const LayoutCase& c = GetParam();
  const CombinedOutput out =
      RunCombiner(Settings(c.layout), s_front, c.withRear ? s_rear : AccessUnits{}, c.window);
  ASSERT_TRUE(out.finished) << out.failure;
  EXPECT_EQ(out.width, c.width);
  EXPECT_EQ(out.height, c.height);

  // One access unit per front picture, in order, a key frame (with its SPS) each second.
  ASSERT_EQ(out.indices.size(), s_front.size());
  for (size_t i = 0; i < out.indices.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(out.indices[i], static_cast<int64_t>(i));
    // At 15 fps the 30 pictures have their key frames at 0 and 15.
    EXPECT_EQ(out.keyFrames[i], i % kFrontFps == 0);
    ASSERT_GE(out.units[i].size(), 5u);
    EXPECT_EQ(std::vector<uint8_t>(out.units[i].begin(), out.units[i].begin() + 4),
              (std::vector<uint8_t>{0, 0, 0, 1}));
    if (out.keyFrames[i]) {
      EXPECT_EQ(NalType(out.units[i]), 7) << "a key frame begins with its SPS";
    }
  }

  const fs::path file = Save(out, "combined.h264");
  EXPECT_EQ(DecodeErrors(file), "");
  const std::vector<ProbedStream> probed = Probe(file);
  ASSERT_EQ(probed.size(), 1u);
  EXPECT_EQ(probed[0].codecName, "h264");
  EXPECT_EQ(probed[0].width, c.width);
  EXPECT_EQ(probed[0].height, c.height);
  EXPECT_EQ(DecodedVideoFrames(file), static_cast<long>(s_front.size()));

  // Every pixel: blue well inside the rear's place, red (or, beside no rear, black)
  // well outside it; the edges are left to the scaler and the encoder.
  const DecodedPicture picture = DecodePicture(file, c.picture, c.width, c.height);
  ASSERT_FALSE(picture.rgb.empty());
  // Pixels within 3 of the rear's border meet neither condition below and aren't judged: the first
  // needs the shrunken rectangle, the second a place outside the grown one.
  constexpr int kEdge = 3;
  long wrong = 0;
  // Starts as an inside-out box, so the first blue pixel sets all four sides, and blueRight stays
  // -1 when there is none.
  int blueLeft = c.width, blueTop = c.height, blueRight = -1, blueBottom = -1;
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      const Rgb pixel = picture.At(x, y);
      if (Near(pixel, kBlue)) {
        blueLeft = std::min(blueLeft, x);
        blueTop = std::min(blueTop, y);
        blueRight = std::max(blueRight, x);
        blueBottom = std::max(blueBottom, y);
      }
      if (c.rear && c.rear->Contains(x, y, kEdge)) {
        wrong += !Near(pixel, kBlue);
      } else if (!c.rear || !c.rear->Contains(x, y, -kEdge)) {
        wrong += !Near(pixel, x < kFrontWidth ? kRed : Rgb{0, 0, 0});
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "pixels of the wrong colour";
  if (c.rear) {
    EXPECT_NEAR(blueLeft, c.rear->x, 2);
    EXPECT_NEAR(blueTop, c.rear->y, 2);
    // The +1 turns the last blue column into the edge after it: for the inset, column 311 becomes
    // 312, which is 206 + 106. The tolerance of 2 leaves room for blurred borders.
    EXPECT_NEAR(blueRight + 1, c.rear->x + c.rear->width, 2);
    EXPECT_NEAR(blueBottom + 1, c.rear->y + c.rear->height, 2);
  } else {
    EXPECT_EQ(blueRight, -1) << "no rear picture to show";
  }
}

// gtest accepts only letters, digits and underscores in these names, and they must be unique, so
// the names in the table have to keep to that.
INSTANTIATE_TEST_SUITE_P(Layouts, LayoutTest, ::testing::ValuesIn(kLayoutCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A front camera with B-frames: its decoder gives each picture a few access units late,
// in display order. Each still takes the rear picture of its own moment: a rear that
// starts right after front picture 15 shows from picture 15 on, not on the pictures
// the decoder let out after it came.
TEST_F(PictureCombinerTest, FrontWithBFramesMeetsTheRearOfItsOwnMoment) {
  EncodeTestH264(m_dir / "b-frames.h264",
                 "color=c=red:size=" + std::to_string(kFrontWidth) + "x" +
                     std::to_string(kFrontHeight) + ":rate=15:duration=2",
                 kFrontFps, {"-bf", "3"});
  const AccessUnits front = SplitFile(m_dir / "b-frames.h264");
  ASSERT_EQ(front.size(), s_front.size());
  ASSERT_TRUE(h264::MayReorder(front[0].data(), front[0].size()));

  const CombinedOutput out =
      RunCombiner(Settings(PictureLayout::Pip), front, s_rear, RearWindow{1.0, 1e9, true});
  ASSERT_TRUE(out.finished) << out.failure;
  ASSERT_EQ(out.indices.size(), front.size());
  for (size_t i = 0; i < out.indices.size(); ++i) {
    EXPECT_EQ(out.indices[i], static_cast<int64_t>(i)) << "in display order";
  }
  const fs::path file = Save(out, "combined.h264");
  const int insetX = kPipInset.x + kPipInset.width / 2;
  const int insetY = kPipInset.y + kPipInset.height / 2;
  for (const int at : {13, 14, 15, 16}) {
    SCOPED_TRACE(at);
    const DecodedPicture picture = DecodePicture(file, at, kFrontWidth, kFrontHeight);
    ASSERT_FALSE(picture.rgb.empty());
    EXPECT_TRUE(Near(picture.At(insetX, insetY), at < 15 ? kRed : kBlue));
  }
}

// Pixels that differ between two pictures of the same size, and where they are.
struct Difference {
  long pixels = 0;
  int right = -1;   // the rightmost differing column
  int bottom = -1;  // the lowest differing row
};

// Strict by default, to find every change the text makes; with a wide tolerance, only
// pixels that turned from the text's white to its black or back, not the encoder's
// small differences between two pictures.
constexpr int kTextFlip = 100;
// Walks the size of `a`, so both pictures must have the same size. When nothing differs, right and
// bottom stay -1 and would pass an upper bound, which is why callers also check the pixel count.
Difference Compare(const DecodedPicture& a, const DecodedPicture& b, int tolerance = 24) {
  Difference d;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      if (Near(a.At(x, y), b.At(x, y), tolerance)) continue;
      ++d.pixels;
      d.right = std::max(d.right, x);
      d.bottom = std::max(d.bottom, y);
    }
  }
  return d;
}

TEST_F(PictureCombinerTest, TimeTextChangesOnlyTheTopLeftCornerAndRunsWithTheFrontPictures) {
  const RecorderTime start{2026, 12, 15, 8, 0, 59};
  for (PictureLayout layout : {PictureLayout::Pip, PictureLayout::Side}) {
    SCOPED_TRACE(layout == PictureLayout::Pip ? "pip" : "side");
    const CombinedOutput plain = RunCombiner(Settings(layout), s_front, s_rear);
    const CombinedOutput timed = RunCombiner(Settings(layout, start), s_front, s_rear);
    ASSERT_TRUE(plain.finished && timed.finished) << plain.failure << timed.failure;
    ASSERT_EQ(timed.width, plain.width);
    const fs::path plainFile = Save(plain, "plain.h264");
    const fs::path timedFile = Save(timed, "timed.h264");
    EXPECT_EQ(DecodeErrors(timedFile), "");

    for (int picture : {0, 20}) {
      SCOPED_TRACE(picture);
      const Difference d = Compare(DecodePicture(plainFile, picture, plain.width, plain.height),
                                   DecodePicture(timedFile, picture, timed.width, timed.height));
      // 19 characters of 5x7 dots, each dot at least one pixel.
      EXPECT_GT(d.pixels, 19 * 10);
      EXPECT_LT(d.right, kFrontWidth / 2);
      EXPECT_LT(d.bottom, kFrontHeight / 4);
    }
    // 08:00:59 becomes 08:01:00 after the first second: the clock runs.
    const Difference ticked =
        Compare(DecodePicture(timedFile, 0, timed.width, timed.height),
                DecodePicture(timedFile, kFrontFps, timed.width, timed.height), kTextFlip);
    EXPECT_GT(ticked.pixels, 10);
    EXPECT_LT(ticked.right, kFrontWidth / 2);
    EXPECT_LT(ticked.bottom, kFrontHeight / 4);
    const Difference still =
        Compare(DecodePicture(timedFile, 1, timed.width, timed.height),
                DecodePicture(timedFile, kFrontFps - 1, timed.width, timed.height), kTextFlip);
    EXPECT_EQ(still.pixels, 0) << "the same second shows the same text";
  }
}

// Two encoders take the seconds in turn, on the caller's thread or on threads of their
// own: whatever the threads, the layout, the rear's timing or the time text, the same
// bytes, with a key frame at the start of each second.
TEST_F(PictureCombinerTest, EncoderThreadsGiveTheSameBytesAsOneThread) {
  struct Case {
    const char* name;
    PictureLayout layout;
    RearWindow window;
  };
  const Case cases[] = {
      {"pip", PictureLayout::Pip, {}},
      {"pip_front_first", PictureLayout::Pip, {0, 1e9, true}},
      {"pip_rear_late", PictureLayout::Pip, {1.0, 1e9, true}},
      {"side", PictureLayout::Side, {}},
      {"side_rear_stops", PictureLayout::Side, {0, 0.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CombineSettings settings = Settings(c.layout, RecorderTime{2026, 12, 15, 8, 0, 59});
    settings.threads = 1;
    const CombinedOutput alone = RunCombiner(settings, s_front, s_rear, c.window);
    ASSERT_TRUE(alone.finished) << alone.failure;
    ASSERT_EQ(alone.units.size(), s_front.size());
    ASSERT_GE(alone.units.size(), size_t{2 * kFrontFps}) << "a second for each encoder";
    for (size_t i = 0; i < alone.keyFrames.size(); ++i) {
      EXPECT_EQ(alone.keyFrames[i], i % kFrontFps == 0) << "picture " << i;
    }
    for (int threads : {2, 3}) {
      settings.threads = threads;
      const CombinedOutput beside = RunCombiner(settings, s_front, s_rear, c.window);
      ASSERT_TRUE(beside.finished) << beside.failure;
      EXPECT_EQ(beside.indices, alone.indices) << threads << " threads";
      EXPECT_EQ(beside.keyFrames, alone.keyFrames) << threads << " threads";
      EXPECT_TRUE(beside.units == alone.units) << threads << " threads: the access units differ";
      EXPECT_EQ(beside.width, alone.width);
    }
  }
}

// The sink runs on the caller's thread, inside the calls, and what comes out of the
// encoder's thread is all handed over by the time Finish returns.
TEST_F(PictureCombinerTest, SinkRunsOnTheCallersThreadAndFinishHandsOverEverything) {
  const std::thread::id caller = std::this_thread::get_id();
  int elsewhere = 0;
  int64_t written = 0;
  bool inCall = false;
  int outsideCalls = 0;
  PictureCombiner combiner(Settings(PictureLayout::Side),
                           [&](const uint8_t*, size_t, int64_t, bool) {
                             elsewhere += std::this_thread::get_id() != caller;
                             outsideCalls += !inCall;
                             ++written;
                           });
  auto call = [&](const std::function<bool()>& f) {
    inCall = true;
    const bool ok = f();
    inCall = false;
    return ok;
  };
  for (size_t f = 0; f < s_front.size(); ++f) {
    ASSERT_TRUE(call([&] { return combiner.AddFront(s_front[f].data(), s_front[f].size()); }));
    if (f % 3 == 0 && f / 3 * 2 < s_rear.size()) {
      for (size_t r = f / 3 * 2; r < f / 3 * 2 + 2; ++r) {
        ASSERT_TRUE(call([&] { return combiner.AddRear(s_rear[r].data(), s_rear[r].size()); }));
      }
    }
  }
  ASSERT_TRUE(call([&] { return combiner.Finish(); })) << combiner.FailureText();
  EXPECT_EQ(written, static_cast<int64_t>(s_front.size()));
  EXPECT_EQ(combiner.AccessUnitsWritten(), written);
  EXPECT_EQ(elsewhere, 0);
  EXPECT_EQ(outsideCalls, 0);
}

TEST_F(PictureCombinerTest, RestartedClockShowsTheNewTime) {
  // Two recordings joined: the second one's time is not the first's plus its length.
  CombineSettings settings = Settings(PictureLayout::Pip, RecorderTime{2026, 12, 15, 8, 0, 0});
  std::vector<uint8_t> stream;
  PictureCombiner combiner(settings, [&](const uint8_t* data, size_t size, int64_t, bool) {
    stream.insert(stream.end(), data, data + size);
  });
  for (const auto& unit : s_front) ASSERT_TRUE(combiner.AddFront(unit.data(), unit.size()));
  combiner.RestartClock(RecorderTime{2026, 12, 15, 8, 0, 0});
  for (const auto& unit : s_front) ASSERT_TRUE(combiner.AddFront(unit.data(), unit.size()));
  ASSERT_TRUE(combiner.Finish()) << combiner.FailureText();
  CombinedOutput out;
  out.stream = stream;
  const fs::path file = Save(out, "joined.h264");
  // Picture 0 and picture 30 show the same time; picture 15 another.
  const DecodedPicture first = DecodePicture(file, 0, kFrontWidth, kFrontHeight);
  EXPECT_EQ(Compare(first, DecodePicture(file, 30, kFrontWidth, kFrontHeight), kTextFlip).pixels,
            0);
  EXPECT_GT(Compare(first, DecodePicture(file, 15, kFrontWidth, kFrontHeight), kTextFlip).pixels,
            10);
}

// Damaged input: a clear reason naming the camera, and nothing afterwards.

}  // namespace
