// Where each camera goes in the combined picture for the recorders' picture sizes: by
// default the whole picture fits within 1920x1080, the largest every player decodes,
// its aspect kept; at full size each camera keeps its own size.

#include "export/CombinedLayout.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct PlaceCase {
  const char* name;
  PictureLayout layout;
  PictureSize front;
  PictureSize rear;  // empty: no rear picture
  bool fullSize;
  PictureSize picture;
  PictureRect frontRect;
  PictureRect rearRect;
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

constexpr PictureSize k1080{1920, 1080};
constexpr PictureSize k720{1280, 720};
constexpr PictureSize k1440{2560, 1440};
constexpr PictureSize kVga{640, 480};
constexpr PictureSize kNone{};

const PlaceCase kPlaceCases[] = {
    // The demo card: 1280 + 960 (640x480 at 720 high) = 2240x720, scaled by 1920/2240.
    {"side_720p_vga",
     PictureLayout::Side,
     k720,
     kVga,
     false,
     {1918, 616},
     {0, 0, 1096, 616},
     {1096, 0, 822, 616}},
    {"side_720p_vga_full",
     PictureLayout::Side,
     k720,
     kVga,
     true,
     {2240, 720},
     {0, 0, 1280, 720},
     {1280, 0, 960, 720}},
    {"side_1080p_720p",
     PictureLayout::Side,
     k1080,
     k720,
     false,
     {1920, 540},
     {0, 0, 960, 540},
     {960, 0, 960, 540}},
    {"side_1080p_720p_full",
     PictureLayout::Side,
     k1080,
     k720,
     true,
     {3840, 1080},
     {0, 0, 1920, 1080},
     {1920, 0, 1920, 1080}},
    {"side_1440p",
     PictureLayout::Side,
     k1440,
     k1440,
     false,
     {1920, 540},
     {0, 0, 960, 540},
     {960, 0, 960, 540}},
    {"side_1440p_full",
     PictureLayout::Side,
     k1440,
     k1440,
     true,
     {5120, 1440},
     {0, 0, 2560, 1440},
     {2560, 0, 2560, 1440}},
    {"side_1080p_front_alone",
     PictureLayout::Side,
     k1080,
     kNone,
     false,
     {1920, 1080},
     {0, 0, 1920, 1080},
     {}},
    // Pip has the front's size: 1080p fits as it is, 1440p is scaled by 3/4.
    {"pip_1080p_720p",
     PictureLayout::Pip,
     k1080,
     k720,
     false,
     {1920, 1080},
     {0, 0, 1920, 1080},
     {1232, 672, 640, 360}},
    {"pip_1440p",
     PictureLayout::Pip,
     k1440,
     k1440,
     false,
     {1920, 1080},
     {0, 0, 1920, 1080},
     {1232, 672, 640, 360}},
    {"pip_1440p_full",
     PictureLayout::Pip,
     k1440,
     k1440,
     true,
     {2560, 1440},
     {0, 0, 2560, 1440},
     {1644, 896, 852, 480}},
    // A front picture standing on end: its height decides.
    {"pip_portrait",
     PictureLayout::Pip,
     {1080, 1920},
     kNone,
     false,
     {606, 1080},
     {0, 0, 606, 1080},
     {}},
    // Small pictures are never scaled up.
    {"side_small",
     PictureLayout::Side,
     {320, 240},
     {240, 136},
     false,
     {744, 240},
     {0, 0, 320, 240},
     {320, 0, 424, 240}},
};

bool Same(const PictureRect& a, const PictureRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

std::string Text(const PictureRect& r) {
  return std::to_string(r.width) + "x" + std::to_string(r.height) + " at (" + std::to_string(r.x) +
         ", " + std::to_string(r.y) + ")";
}

class PlaceCamerasTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceCamerasTest, FitsByDefaultAndKeepsTheCamerasSizesAtFullSize) {
  const PlaceCase& c = GetParam();
  const CameraPlaces places = PlaceCameras(c.layout, c.front, c.rear, c.fullSize);
  EXPECT_EQ(places.picture.width, c.picture.width);
  EXPECT_EQ(places.picture.height, c.picture.height);
  EXPECT_TRUE(Same(places.front, c.frontRect)) << Text(places.front);
  EXPECT_TRUE(Same(places.rear, c.rearRect)) << Text(places.rear);
  if (!c.fullSize) {
    EXPECT_LE(places.picture.width, 1920);
    EXPECT_LE(places.picture.height, 1080);
  }
  // Every side even, as 4:2:0 needs, and every rectangle within the picture.
  for (const PictureRect& r : {places.front, places.rear}) {
    if (r.Empty()) continue;
    EXPECT_EQ((r.x | r.y | r.width | r.height) & 1, 0) << Text(r);
    EXPECT_LE(r.x + r.width, places.picture.width) << Text(r);
    EXPECT_LE(r.y + r.height, places.picture.height) << Text(r);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PlaceCamerasTest, ::testing::ValuesIn(kPlaceCases),
                         [](const ::testing::TestParamInfo<PlaceCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
