// The clip's arithmetic: which recordings of a run a range touches, which frames of each
// camera it shows, and the names it gives, exact at every frame boundary.

#include "export/ClipRange.h"

#include <cstdint>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/OutputNames.h"

namespace {

using Lengths = std::vector<std::optional<ExactSeconds>>;

// Three recordings of 4 s, 2 s (30 frames at 15 fps) and 3.4 s (34 at 10 fps).
const Lengths kRun = {ExactSeconds{60, 15}, ExactSeconds{30, 15}, ExactSeconds{34, 10}};

TEST(ClipRange, ARangeTakesTheRecordingsItTouchesOnly) {
  struct Case {
    ExportRange range;
    size_t first, count;
    ExportRange local;  // on the first recording's own clock, as the name gives it
  };
  const Case cases[] = {
      {{0, 1000}, 0, 1, {0, 1000}},
      {{3999, 4001}, 0, 2, {3999, 4001}},  // across the first joint
      {{4000, 4500}, 1, 1, {0, 500}},      // from the second's opening frame
      {{1000, 6000}, 0, 2, {1000, 6000}},  // the out point at the second's end
      {{1000, 6001}, 0, 3, {1000, 6001}},
      {{6500, 20000}, 2, 1, {500, 3400}},  // an out point after the end ends with the run
      {{0, INT64_MAX}, 0, 3, {0, 9400}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.range.fromMs) + "-" + std::to_string(c.range.toMs));
    const ClipPlan plan = PlanClip(kRun, c.range);
    EXPECT_EQ(plan.refusal, "");
    EXPECT_EQ(plan.first, c.first);
    EXPECT_EQ(plan.count, c.count);
    ASSERT_EQ(plan.clip.starts.size(), c.count + 1);
    const ExportRange local = LocalRange(plan.clip, 0, c.count - 1);
    EXPECT_EQ(local.fromMs, c.local.fromMs);
    EXPECT_EQ(local.toMs, c.local.toMs);
  }
}

TEST(ClipRange, ARangeThatCannotBeCutSaysWhy) {
  EXPECT_NE(PlanClip(kRun, {-1, 1000}).refusal, "");
  EXPECT_NE(PlanClip(kRun, {1000, 1000}).refusal, "");
  EXPECT_NE(PlanClip(kRun, {2000, 1000}).refusal, "");
  EXPECT_EQ(PlanClip(kRun, {9400, 9500}).refusal,
            "the range begins at 9.4 s, at or after the end (9.4 s)");
  EXPECT_EQ(PlanClip(kRun, {9399, 9500}).refusal, "");
  // Nothing to measure against: the conversion is left to say what is wrong.
  const ClipPlan unknown = PlanClip({std::nullopt}, {5000, INT64_MAX});
  EXPECT_EQ(unknown.refusal, "");
  EXPECT_EQ(unknown.count, 1u);
  EXPECT_EQ(FramesOf(unknown.clip, 0, 30).in, 150);
  EXPECT_GT(FramesOf(unknown.clip, 0, 30).out, int64_t{1} << 30);  // beyond any recording
}

TEST(ClipRange, FramesFromTheInPointsFrameToTheLastBeforeTheOutPoint) {
  struct Case {
    ExportRange range;
    size_t recording;
    int fps;
    int64_t in, out;
  };
  const Case cases[] = {
      {{1300, 2600}, 0, 15, 19, 39},  // 19/15 = 1.267 <= 1.3 < 20/15; 38/15 < 2.6 <= 39/15
      {{1300, 2600}, 0, 10, 13, 26},
      {{2000, 3000}, 0, 15, 30, 45},  // on a frame's own time: that frame, up to the one before
      {{0, 67}, 0, 15, 0, 2},         // 1/15 = 0.0667 < 0.067
      {{0, 66}, 0, 15, 0, 1},
      {{3500, 5000}, 1, 15, 0, 15},  // the second recording starts 4 s into the run
      {{3500, 4000}, 1, 15, 0, 0},
      {{6100, 7000}, 2, 10, 1, 10},  // the third at 6 s
  };
  const ClipPlan plan = PlanClip(kRun, {0, 9400});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.range.fromMs) + "-" + std::to_string(c.range.toMs));
    ClipRange clip = plan.clip;
    clip.range = c.range;
    const ClipFrames frames = FramesOf(clip, c.recording, c.fps);
    EXPECT_EQ(frames.in, c.in);
    EXPECT_EQ(frames.out, c.out);
  }
}

TEST(ClipRange, AClipsNameCarriesItsRangeAndIsNoRecordingsOrJoinedName) {
  EXPECT_EQ(ClipStem("E20261215_083012", 12500, 40000), "E20261215_083012-12.5-40.0");
  EXPECT_EQ(ClipStem("E20261215_083012", 1250, 65125), "E20261215_083012-1.25-65.125");
  EXPECT_EQ(ClipStem("R20261215_080000-R20261215_080002", 0, 3000),
            "R20261215_080000-R20261215_080002-0.0-3.0");
  const std::string clip = ClipStem("E20261215_083012", 12500, 40000);
  EXPECT_NE(CheckOutputName(clip), "") << "a card name like a clip's is refused";
  EXPECT_FALSE(ReadJoinedStem(clip).has_value());
  EXPECT_FALSE(ReadJoinedStem(ClipStem("R20261215_080000-R20261215_080002", 0, 3000)));
}

}  // namespace
