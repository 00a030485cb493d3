#pragma once
// The player window's logic without a window: where the two cameras' pictures go in the
// picture area for each layout, the texts of the time shown, the timeline's scale and its
// ticks in recorder time, the playback speeds, and the window's remembered choices.
// Window-free; app/PlayerWindow.* and app/PlayerTimeline.* show it.

#include <cstdint>
#include <string>
#include <vector>

class ChoiceStore;
struct ExportRange;

// How the two cameras share the picture area.
enum class CameraLayout {
  SideBySide,    // both at the same height, the front on the left
  FrontInFront,  // the front large, the rear small in its bottom right corner
  FrontOnly,
  RearOnly,
};
constexpr CameraLayout kCameraLayouts[] = {CameraLayout::SideBySide, CameraLayout::FrontInFront,
                                           CameraLayout::FrontOnly, CameraLayout::RearOnly};

// A size or a rectangle in the window's pixels.
struct ViewSize {
  int width = 0;
  int height = 0;
  bool Empty() const { return width <= 0 || height <= 0; }
  bool operator==(const ViewSize& o) const { return width == o.width && height == o.height; }
};
struct ViewRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool Empty() const { return width <= 0 || height <= 0; }
  bool operator==(const ViewRect& o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height;
  }
};

// Where each camera's picture is drawn (empty: not shown), in the order they are drawn:
// `under` first, `over` on top of it (the corner picture).
struct ShownCameras {
  ViewRect front;
  ViewRect rear;
  bool rearOnTop = true;  // the rear is drawn after the front
};

// The cameras' places in `area` for pictures of `front` and `rear` (empty: that camera has
// no video), each fitted whole and centred, its shape kept. `swapped` exchanges the
// cameras' roles: the rear on the left, large, or alone. A camera without video leaves
// the area to the other.
ShownCameras PlaceShownCameras(CameraLayout layout, bool swapped, ViewSize area, ViewSize front,
                               ViewSize rear);

// The corner picture's share of the large one's width, and its margin to the edges.
constexpr double kCornerShare = 1.0 / 3;
constexpr int kCornerMargin = 8;

// "1:05.250": a time on the recording's clock, as kolvex-cli export --from takes it
// (minutes, seconds and milliseconds; hours in front from an hour on: "1:02:03.000").
std::string ClockText(int64_t ms);
// "0:03.267 / 0:04.000".
std::string ElapsedText(int64_t ms, int64_t lengthMs);
// What the export dialog's title adds for a part: " (0:03.000 to 0:10.000)".
std::string RangeTitleSuffix(const ExportRange& range);
// The recorder's date and time of the picture `ms` into the recording `utf8Name`, as
// the combined picture draws it from the name ("2026-12-15 10:15:03"); empty for a name
// without a date and time.
std::string PictureTimeText(const std::string& utf8Name, int64_t ms);

// The timeline's scale: the recording's length over a strip `width` pixels wide.
struct TimelineScale {
  int64_t lengthMs = 0;
  int width = 0;
  int XOf(int64_t ms) const;  // 0 .. width, clamped
  int64_t MsAt(int x) const;  // 0 .. lengthMs, clamped
};

// A tick of the timeline: where it stands and what it says.
struct TimelineTick {
  int64_t ms = 0;
  std::string label;  // "10:15:30" in recorder time, or "0:30" without a time in the name
};
// Ticks at a round step (1, 2, 5, 10, 15, 30 s, 1, 2, 5, 10 min ...) at least
// `minSpacing` pixels apart on `scale`, at the round moments of the recorder's clock.
std::vector<TimelineTick> TimelineTicks(const std::string& utf8Name, const TimelineScale& scale,
                                        int minSpacing);

// The playback speeds offered, slowest first, and the one playback starts at.
constexpr double kPlaybackSpeeds[] = {0.25, 0.5, 0.75, 1, 1.5, 2, 3, 4};
constexpr double kNormalSpeed = 1;
// "0.25x", "1x", "1.5x".
std::string SpeedText(double speed);
// The next speed up (`steps` > 0) or down from `speed`, kept within the offered ones.
double NextSpeed(double speed, int steps);

// The player window's choices, remembered from one opening to the next.
struct PlayerChoices {
  CameraLayout layout = CameraLayout::SideBySide;
  bool swapped = false;
  int volume = 100;  // percent, 0 .. 100
  bool muted = false;
  ViewSize size;  // the window's size at 96 dpi; empty: its own
  bool maximized = false;

  bool operator==(const PlayerChoices& o) const {
    return layout == o.layout && swapped == o.swapped && volume == o.volume && muted == o.muted &&
           size == o.size && maximized == o.maximized;
  }
};
// The choices last saved (group "Player"); each never saved, or unreadable, at its default.
PlayerChoices LoadPlayerChoices(const ChoiceStore& store);
void SavePlayerChoices(ChoiceStore& store, const PlayerChoices& choices);
