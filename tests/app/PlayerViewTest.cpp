// The player window's logic without a window: the cameras' places, the time texts, the
// timeline's scale and ticks, the speeds and the remembered choices.

#include "app/PlayerView.h"

#include <gtest/gtest.h>

#include <map>

#include "app/ExportChoices.h"

namespace {

// Both cameras are 16:9, so with the same space they get rectangles of the same size and the
// expected numbers below differ only in place.
constexpr ViewSize kFront{1920, 1080};
constexpr ViewSize kRear{1280, 720};
// A camera without video: the layout has to give its space to the other one.
constexpr ViewSize kNone{};
// Wider than 16:9, so one picture alone is bound by the height: 400 * 16 / 9 = 711 wide, with
// (1000 - 711) / 2 = 144 left of it. Side by side the width binds: 500 * 9 / 16 = 281 high, with
// (400 - 281) / 2 = 59 above. Fractions are cut off.
constexpr ViewSize kArea{1000, 400};

// Shared edges count as inside, so a picture that fills the area exactly passes.
bool Inside(const ViewRect& inner, const ViewRect& outer) {
  return inner.x >= outer.x && inner.y >= outer.y &&
         inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

TEST(PlaceShownCameras, EachLayoutAndSwap) {
  const ViewRect whole{0, 0, kArea.width, kArea.height};
  const struct {
    const char* what;
    CameraLayout layout;
    bool swapped;
    ViewSize front, rear;
    ViewRect expectFront, expectRear;  // {} : not shown
    // Follows the layout and the swap, not which video exists: rear alone without rear video shows
    // the front and still expects false.
    bool rearOnTop;
  } cases[] = {
      {"side by side: halves at one height",
       CameraLayout::SideBySide,
       false,
       kFront,
       kRear,
       {0, 59, 500, 281},
       {500, 59, 500, 281},
       true},
      {"side by side, swapped: the rear on the left",
       CameraLayout::SideBySide,
       true,
       kFront,
       kRear,
       {500, 59, 500, 281},
       {0, 59, 500, 281},
       false},
      {"front alone fills the height",
       CameraLayout::FrontOnly,
       false,
       kFront,
       kRear,
       {144, 0, 711, 400},
       {},
       true},
      {"rear alone", CameraLayout::RearOnly, false, kFront, kRear, {}, {144, 0, 711, 400}, false},
      {"front alone, swapped: the rear",
       CameraLayout::FrontOnly,
       true,
       kFront,
       kRear,
       {},
       {144, 0, 711, 400},
       false},
      {"rear alone, swapped: the front",
       CameraLayout::RearOnly,
       true,
       kFront,
       kRear,
       {144, 0, 711, 400},
       {},
       true},
      {"no rear video: the front takes the area",
       CameraLayout::SideBySide,
       false,
       kFront,
       kNone,
       {144, 0, 711, 400},
       {},
       true},
      {"rear alone without rear video: the front",
       CameraLayout::RearOnly,
       false,
       kFront,
       kNone,
       {144, 0, 711, 400},
       {},
       false},
      {"nothing to show", CameraLayout::SideBySide, false, kNone, kNone, {}, {}, true},
  };
  // One loop serves all cases, so each check prints the case's text to tell which one failed.
  for (const auto& c : cases) {
    const ShownCameras shown = PlaceShownCameras(c.layout, c.swapped, kArea, c.front, c.rear);
    EXPECT_EQ(shown.front, c.expectFront) << c.what;
    EXPECT_EQ(shown.rear, c.expectRear) << c.what;
    EXPECT_EQ(shown.rearOnTop, c.rearOnTop) << c.what;
    EXPECT_TRUE(Inside(shown.front, whole) || shown.front.Empty()) << c.what;
    EXPECT_TRUE(Inside(shown.rear, whole) || shown.rear.Empty()) << c.what;
  }
}

TEST(PlaceShownCameras, TheCornerPictureLiesInsideTheLargeOneAndOnTop) {
  for (bool swapped : {false, true}) {
    const ShownCameras shown =
        PlaceShownCameras(CameraLayout::FrontInFront, swapped, kArea, kFront, kRear);
    // The swap exchanges the roles: the rear becomes the large picture and the front goes into the
    // corner.
    const ViewRect& large = swapped ? shown.rear : shown.front;
    const ViewRect& corner = swapped ? shown.front : shown.rear;
    EXPECT_EQ(large, (ViewRect{144, 0, 711, 400})) << swapped;
    ASSERT_FALSE(corner.Empty()) << swapped;
    EXPECT_TRUE(Inside(corner, large)) << swapped;
    // A third in whole pixels: 711 / 3 = 237.
    EXPECT_EQ(corner.width, large.width / 3) << swapped;
    // Bottom right, clear of the edges.
    EXPECT_GT(corner.x, large.x + large.width / 2) << swapped;
    EXPECT_LT(corner.x + corner.width, large.x + large.width) << swapped;
    EXPECT_LT(corner.y + corner.height, large.y + large.height) << swapped;
    EXPECT_EQ(shown.rearOnTop, !swapped);
  }
  // Too small a window for a corner picture: the large one alone.
  const ShownCameras tiny =
      PlaceShownCameras(CameraLayout::FrontInFront, false, {20, 12}, kFront, kRear);
  // In 20 x 12 the large picture is 20 x 11, and a third of that would leave a corner only 6
  // pixels wide.
  EXPECT_FALSE(tiny.front.Empty());
  EXPECT_TRUE(tiny.rear.Empty());
}

TEST(PlayerTexts, ClockElapsedAndRecorderTime) {
  EXPECT_EQ(ClockText(0), "0:00.000");
  EXPECT_EQ(ClockText(65250), "1:05.250");
  // 3723004 ms is 1 h, 2 min, 3 s and 4 ms. Minutes get their leading zero only once hours stand
  // before them.
  EXPECT_EQ(ClockText(3723004), "1:02:03.004");
  // A moment before the start reads as the start, without a minus sign.
  EXPECT_EQ(ClockText(-5), "0:00.000");
  EXPECT_EQ(ElapsedText(3267, 4000), "0:03.267 / 0:04.000");
  // The name's time moved on by the whole seconds shown, over a day's end too.
  EXPECT_EQ(PictureTimeText("E20261215_101500", 0), "2026-12-15 10:15:00");
  // Cut, not rounded: 3999 ms is still the third second.
  EXPECT_EQ(PictureTimeText("E20261215_101500", 3999), "2026-12-15 10:15:03");
  EXPECT_EQ(PictureTimeText("R20261231_235959", 1000), "2027-01-01 00:00:00");
  // A name without a time in it gives an empty text, not an error.
  EXPECT_EQ(PictureTimeText("clip", 1000), "");
}

TEST(TimelineScale, MapsBothWaysWithinTheStrip) {
  // 60 s over 600 px, so one pixel is 100 ms.
  const TimelineScale scale{60000, 600};
  EXPECT_EQ(scale.XOf(0), 0);
  EXPECT_EQ(scale.XOf(30000), 300);
  EXPECT_EQ(scale.XOf(60000), 600);
  // Moments outside the recording land on the strip's nearest end, and so do pixels outside the
  // strip, as when the pointer is dragged past it.
  EXPECT_EQ(scale.XOf(-100), 0);
  EXPECT_EQ(scale.XOf(90000), 600);
  EXPECT_EQ(scale.MsAt(300), 30000);
  EXPECT_EQ(scale.MsAt(-4), 0);
  EXPECT_EQ(scale.MsAt(700), 60000);
  // With no length or no width there is nothing to scale, and the answer must be 0.
  EXPECT_EQ((TimelineScale{0, 600}).MsAt(10), 0);
  EXPECT_EQ((TimelineScale{1000, 0}).XOf(10), 0);
}

TEST(TimelineTicks, RoundMomentsOfTheRecordersClock) {
  // 10:15:07 for 60 s over 600 px, ticks at least 80 px apart: every 10 s, at :10, :20 ...
  const std::vector<TimelineTick> ticks =
      TimelineTicks("E20261215_101507", TimelineScale{60000, 600}, 80);
  // A 5 s step would be 50 px, too close for 80; 10 s is 100 px. From :07 the first round moment
  // is 3 s in, then 13 s and so on to 53 s; 63 s would lie past the end.
  ASSERT_EQ(ticks.size(), 6u);
  EXPECT_EQ(ticks[0].ms, 3000);
  EXPECT_EQ(ticks[0].label, "10:15:10");
  EXPECT_EQ(ticks[5].ms, 53000);
  EXPECT_EQ(ticks[5].label, "10:16:00");
  // Without a time in the name: the recording's own clock, from 0.
  const std::vector<TimelineTick> own = TimelineTicks("clip", TimelineScale{60000, 600}, 80);
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(own[0].ms, 0);
  // The same 10 s step, counted from the recording's start and labelled without milliseconds.
  EXPECT_EQ(own[1].label, "0:10");
  // Narrow: a coarser step, never closer than asked.
  const std::vector<TimelineTick> narrow =
      TimelineTicks("E20261215_101500", TimelineScale{180000, 200}, 60);
  for (size_t i = 1; i < narrow.size(); ++i) {
    // Time is turned back into pixels: 60 px of 200 over 180 s is 54 s, so a 30 s step (33 px)
    // would fail and a 60 s step (66 px) passes.
    EXPECT_GE((narrow[i].ms - narrow[i - 1].ms) * 200 / 180000, 60);
  }
  EXPECT_TRUE(TimelineTicks("E20261215_101500", TimelineScale{0, 200}, 60).empty());
}

TEST(PlaybackSpeed, StepsWithinTheOfferedSpeeds) {
  EXPECT_EQ(NextSpeed(1, 1), 1.5);
  EXPECT_EQ(NextSpeed(1, -1), 0.75);
  // The fastest and slowest speeds stay put instead of wrapping round.
  EXPECT_EQ(NextSpeed(4, 1), 4);
  EXPECT_EQ(NextSpeed(0.25, -1), 0.25);
  // A step of 0 only moves a speed that is not offered to one that is: 1.1 becomes 1.
  EXPECT_EQ(NextSpeed(1.1, 0), 1);
  EXPECT_EQ(SpeedText(0.25), "0.25x");
  EXPECT_EQ(SpeedText(1), "1x");
  EXPECT_EQ(SpeedText(1.5), "1.5x");
}

// Keeps the choices in a map in memory, so a test can save, load and plant values without a
// settings file.
class MemoryStore : public ChoiceStore {
 public:
  std::optional<std::string> Read(const std::string& key) const override {
    const auto found = values.find(key);
    // A key never written is told apart from one holding a text, which lets the loader fall back
    // to its default.
    if (found == values.end()) return std::nullopt;
    return found->second;
  }
  void Write(const std::string& key, const std::string& value) override { values[key] = value; }
  // Public so that a test can replace the whole content, past Write.
  std::map<std::string, std::string> values;
};

TEST(PlayerChoices, KeptAndReadBackAndUnreadableValuesAtTheirDefaults) {
  MemoryStore store;
  // An empty store, as at the first start, gives the defaults.
  EXPECT_EQ(LoadPlayerChoices(store), PlayerChoices{});
  PlayerChoices chosen;
  chosen.layout = CameraLayout::FrontInFront;
  chosen.swapped = true;
  chosen.volume = 35;
  chosen.muted = true;
  chosen.size = {900, 620};
  chosen.maximized = true;
  SavePlayerChoices(store, chosen);
  EXPECT_EQ(LoadPlayerChoices(store), chosen);
  // Goes through the program's own list, so a layout added there is also checked for surviving a
  // save and a load.
  for (CameraLayout layout : kCameraLayouts) {
    chosen.layout = layout;
    SavePlayerChoices(store, chosen);
    EXPECT_EQ(LoadPlayerChoices(store).layout, layout);
  }
  // Values this program never wrote.
  store.values = {{"Player/Layout", "diagonal"}, {"Player/Volume", "250"}, {"Player/Muted", "yes"},
                  {"Player/Width", "-5"},        {"Player/Height", "600"}, {"Player/Swapped", ""}};
  // Whole structs are compared, so one bad value slipping through fails the test. The height 600
  // is believable by itself, but beside the width -5 the size as a whole must equal the default.
  EXPECT_EQ(LoadPlayerChoices(store), PlayerChoices{});
  // The export's choices are another group of the same store.
  EXPECT_EQ(LoadSettings(store, "/x").folder, "/x");
}

}  // namespace
