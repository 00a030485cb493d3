// The main window's scale against the screen's work area: the display's scale where the
// window fits, the largest that fits where it does not, never below the 96-dpi pixels.

#include "app/WindowScale.h"

#include <gtest/gtest.h>

namespace {

constexpr PixelSize kWindow{1110, 635};
constexpr PixelSize kContent{1090, 590};

LayoutOnScreen Screen(double displayScale, PixelSize workArea, PixelSize frame = {16, 39},
                      double smallestScale = 1) {
  return {displayScale, smallestScale, kWindow, kContent, frame, workArea};
}

// The window drawn at `scale`: the layout's size, or the content with the frame where
// that is larger, as the window makes it.
PixelSize WindowAt(double scale, PixelSize frame) {
  auto px = [scale](int v) { return static_cast<int>(v * scale + 0.5); };
  return {std::max(px(kWindow.width), px(kContent.width) + frame.width),
          std::max(px(kWindow.height), px(kContent.height) + frame.height)};
}

TEST(FittingLayoutScale, AgainstTheWorkArea) {
  const struct {
    const char* what;
    LayoutOnScreen screen;
    double scale;  // 0: only "below the display's, and the window fits"
  } cases[] = {
      {"96 dpi on a large screen", Screen(1, {1920, 1040}), 1},
      {"150 % with room", Screen(1.5, {2560, 1400}), 1.5},
      {"150 % on 1600 x 1000: the fourth list was cut", Screen(1.5, {1600, 960}), 0},
      {"200 % on 1600 x 1000: the buttons were hidden", Screen(2, {1600, 960}), 0},
      {"200 % on 2560 x 1440 above a taskbar: fits, and is moved", Screen(2, {2560, 1400}), 2},
      {"exactly the window at 150 %", Screen(1.5, {1665, 953}, {0, 0}), 1.5},
      {"a small screen even at 96 dpi", Screen(1.5, {1024, 560}), 1},
      {"96 dpi on a small screen: moved, never below 96 dpi", Screen(1, {800, 600}), 1},
      {"GTK at twice the pixels: the 96-dpi size is half", Screen(1, {512, 300}, {0, 0}, 0.5), 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const double scale = FittingLayoutScale(c.screen);
    if (c.scale != 0) {
      EXPECT_DOUBLE_EQ(scale, c.scale);
      continue;
    }
    EXPECT_LT(scale, c.screen.displayScale);
    EXPECT_GE(scale, c.screen.smallestScale);
    const PixelSize window = WindowAt(scale, c.screen.frame);
    EXPECT_LE(window.width, c.screen.workArea.width);
    EXPECT_LE(window.height, c.screen.workArea.height);
    // The largest that fits: a hundredth more would not.
    const PixelSize larger = WindowAt(scale + 0.01, c.screen.frame);
    EXPECT_TRUE(larger.width > c.screen.workArea.width || larger.height > c.screen.workArea.height);
  }
}

}  // namespace
