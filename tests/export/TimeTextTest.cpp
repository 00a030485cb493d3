// The time text drawn into a picture, read back pixel by pixel, and the clock that says
// which time each front picture shows.

#include "export/TimeText.h"

#include <cstdint>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "export/I420Picture.h"
#include "export/RecorderTime.h"

namespace {

constexpr uint8_t kUntouched = 100;

// A picture of grey that neither the text's white nor its box's black is.
I420Picture GreyPicture(int width, int height) {
  I420Picture picture;
  picture.Allocate(width, height);
  picture.Fill(PictureRect{0, 0, width, height}, kUntouched);
  return picture;
}

// The luma plane as text: '#' white, '.' black, ' ' untouched, '?' anything else.
std::vector<std::string> LumaRows(const I420Picture& picture) {
  std::vector<std::string> rows;
  const uint8_t* luma = picture.Plane(0);
  for (int y = 0; y < picture.Height(); ++y) {
    std::string row;
    for (int x = 0; x < picture.Width(); ++x) {
      const uint8_t value = luma[static_cast<size_t>(y) * picture.Width() + x];
      row += value == kLumaWhite   ? '#'
             : value == kLumaBlack ? '.'
             : value == kUntouched ? ' '
                                   : '?';
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(TimeTextTest, DrawsTheGlyphsOnABlackBoxAtAnEvenCorner) {
  I420Picture picture = GreyPicture(20, 18);
  // (3, 5) rounds down to (2, 4); the glyphs start two font pixels inside the box.
  DrawTimeText(picture, "1:", 3, 5, 1);
  const std::vector<std::string> expected = {
      "                    ", "                    ", "                    ",
      "                    ", "  ................  ", "  ................  ",
      "  ....#...........  ", "  ...##....##.....  ", "  ....#....##.....  ",
      "  ....#...........  ", "  ....#....##.....  ", "  ....#....##.....  ",
      "  ...###..........  ", "  ................  ", "  ................  ",
      "  ................  ", "                    ", "                    ",
  };
  EXPECT_EQ(LumaRows(picture), expected);
}

TEST(TimeTextTest, EachFontPixelIsScaleByScalePixels) {
  I420Picture small = GreyPicture(24, 24);
  I420Picture large = GreyPicture(48, 48);
  DrawTimeText(small, "8-", 0, 0, 1);
  DrawTimeText(large, "8-", 0, 0, 2);
  const std::vector<std::string> smallRows = LumaRows(small);
  const std::vector<std::string> largeRows = LumaRows(large);
  // Twice the padding and the glyphs; the box's sides are rounded to even from the one
  // pixel more it takes, 30x22 against 16x12, so the comparison stops at its edge.
  for (int y = 0; y < 11; ++y) {
    for (int x = 0; x < 15; ++x) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      for (int dy : {0, 1}) {
        for (int dx : {0, 1}) EXPECT_EQ(largeRows[2 * y + dy][2 * x + dx], smallRows[y][x]);
      }
    }
  }
}

TEST(TimeTextTest, WhatFallsOutsideThePictureIsLeftOut) {
  // A 16x16 picture; the box of the whole time text is 118x12 at scale 1.
  struct {
    const char* name;
    int x, y;
    PictureRect box;  // the part of the box in the picture: all that may change
  } const cases[] = {
      {"past the right edge", 10, 0, {10, 0, 6, 12}},
      {"past the bottom edge", 0, 10, {0, 10, 16, 6}},
      {"odd corner near the edge", 11, 11, {10, 10, 6, 6}},
      {"wholly outside", 16, 16, {0, 0, 0, 0}},
      {"above and left", -40, -40, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    I420Picture picture = GreyPicture(16, 16);
    DrawTimeText(picture, "2026-12-15 08:00:00", c.x, c.y, 1);
    const std::vector<std::string> rows = LumaRows(picture);
    int outside = 0;
    int inside = 0;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const bool inBox =
            x >= c.box.x && x < c.box.x + c.box.width && y >= c.box.y && y < c.box.y + c.box.height;
        if (inBox)
          inside += rows[y][x] != ' ';
        else
          outside += rows[y][x] != ' ';
      }
    }
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(inside, c.box.width * c.box.height) << "the box is drawn where it is seen";
  }
}

TEST(TimeTextTest, ChromaInTheBoxIsNeutral) {
  I420Picture picture;
  picture.Allocate(16, 16);
  const PlanesAt planes = picture.At(PictureRect{0, 0, 16, 16});
  for (int p = 1; p < 3; ++p) planes.data[p][0] = 0;  // a colour where the box goes
  DrawTimeText(picture, "0", 0, 0, 1);
  EXPECT_EQ(picture.Plane(1)[0], kChromaNeutral);
  EXPECT_EQ(picture.Plane(2)[0], kChromaNeutral);
}

std::string Shown(const TimeTextClock& clock, int64_t index) {
  const std::optional<RecorderTime> time = clock.TimeAt(index);
  return time ? FormatRecorderTime(*time) : "none";
}

TEST(TimeTextClockTest, CountsWholeSecondsOfFrontPicturesFromEachRestart) {
  TimeTextClock clock(15);
  EXPECT_EQ(Shown(clock, 0), "none") << "no time before the first start";
  clock.RestartAt(0, RecorderTime{2026, 12, 15, 8, 0, 58});
  // Joined recordings: the second starts at picture 40 with a time of its own, earlier
  // than the first's would have run on to.
  clock.RestartAt(40, RecorderTime{2026, 12, 15, 7, 0, 0});
  const struct {
    int64_t index;
    const char* shown;
  } cases[] = {
      {0, "2026-12-15 08:00:58"},  {14, "2026-12-15 08:00:58"}, {15, "2026-12-15 08:00:59"},
      {30, "2026-12-15 08:01:00"}, {39, "2026-12-15 08:01:00"}, {40, "2026-12-15 07:00:00"},
      {54, "2026-12-15 07:00:00"}, {55, "2026-12-15 07:00:01"},
  };
  for (const auto& c : cases) EXPECT_EQ(Shown(clock, c.index), c.shown) << c.index;
}

TEST(TimeTextClockTest, NoTimeBeforeALateFirstStart) {
  TimeTextClock clock(30);
  clock.RestartAt(60, RecorderTime{2026, 1, 1, 0, 0, 0});
  EXPECT_EQ(Shown(clock, 59), "none");
  EXPECT_EQ(Shown(clock, 60), "2026-01-01 00:00:00");
}

}  // namespace
