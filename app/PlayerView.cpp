/*
 * Works out what the player shows as plain values: the rectangles of the two cameras' pictures,
 * the clock texts, the timeline's pixel scale and ticks, and the neighbouring playback speed.
 * Nothing is kept between calls. Placing the pictures first decides which camera takes the first
 * role, then fits each picture into its box, and last turns the roles back into front and rear.
 * The player's choices pass through a ChoiceStore as short strings; each is checked when read, so
 * a missing or damaged entry leaves its default.
 */
#include "app/PlayerView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "app/ExportChoices.h"
#include "common/Format.h"
#include "export/ExportRequest.h"
#include "export/RecorderTime.h"
#include "i18n/Translate.h"

namespace {

// `picture` scaled to fit `box` whole, its shape kept, centred in it.
ViewRect FitInto(ViewSize picture, ViewRect box) {
  if (picture.Empty() || box.Empty()) return {};
  // The smaller ratio makes the picture fit both ways: 1920x1080 in a box of 500x400 gets 0.26
  // from the width and 0.37 from the height, so it becomes 500x281 and stands 59 pixels down.
  const double scale = std::min(static_cast<double>(box.width) / picture.width,
                                static_cast<double>(box.height) / picture.height);
  // A very thin picture could round to 0 pixels; the clamp keeps at least one, so a picture that
  // is not empty never gets an empty place.
  const int width = std::clamp(static_cast<int>(std::lround(picture.width * scale)), 1, box.width);
  const int height =
      std::clamp(static_cast<int>(std::lround(picture.height * scale)), 1, box.height);
  return {box.x + (box.width - width) / 2, box.y + (box.height - height) / 2, width, height};
}

// The small picture in the large one's bottom right corner, a share of its width.
ViewRect CornerOf(ViewRect large, ViewSize picture) {
  if (picture.Empty() || large.Empty()) return {};
  const int width = static_cast<int>(large.width * kCornerShare);
  const int height = static_cast<int>(static_cast<int64_t>(width) * picture.height / picture.width);
  const int margin = std::min(kCornerMargin, large.width / 20);
  // An empty place, so no corner picture, when a side would be under 8 pixels or the height leaves
  // no room for both margins. In a large picture of 960x540 a 16:9 rear gets 320x180 with a margin
  // of 8, its corner at 632,352.
  if (width < 8 || height < 8 || height + 2 * margin > large.height) return {};
  return {large.x + large.width - width - margin, large.y + large.height - height - margin, width,
          height};
}

}  // namespace

ShownCameras PlaceShownCameras(CameraLayout layout, bool swapped, ViewSize area, ViewSize front,
                               ViewSize rear) {
  // The layouts are described with the front as the first camera (on the left, large or
  // alone); swapping exchanges the two, and the rear alone is the swapped front alone.
  bool frontFirst = !swapped;
  // With `swapped` set as well, the role flips twice: the rear alone, swapped, is the front alone.
  if (layout == CameraLayout::RearOnly) {
    frontFirst = !frontFirst;
    layout = CameraLayout::FrontOnly;
  }
  const ViewSize first = frontFirst ? front : rear;
  const ViewSize second = frontFirst ? rear : front;
  const ViewRect whole{0, 0, area.width, area.height};
  ViewRect firstPlace;
  ViewRect secondPlace;
  if (first.Empty()) {
    // The camera to show first has no video: the other one takes the area.
    secondPlace = FitInto(second, whole);
  } else if (second.Empty() || layout == CameraLayout::FrontOnly) {
    firstPlace = FitInto(first, whole);
  } else if (layout == CameraLayout::FrontInFront) {
    firstPlace = FitInto(first, whole);
    secondPlace = CornerOf(firstPlace, second);
  } else {
    // Side by side: each a half, both at the height the narrower share allows.
    const int half = area.width / 2;
    // These two fits only find the heights. In an area of 1000x400 a 16:9 picture gets 281 and a
    // 4:3 one 375, so both are fitted again into boxes 281 high: the first stays 500 wide, the
    // second shrinks to 375 and is centred in its half.
    const ViewRect left = FitInto(first, {0, 0, half, area.height});
    const ViewRect right = FitInto(second, {half, 0, area.width - half, area.height});
    const int height = std::min(left.height, right.height);
    auto atHeight = [&](ViewSize picture, int x0, int width) {
      return FitInto(picture, {x0, (area.height - height) / 2, width, height});
    };
    firstPlace = atHeight(first, 0, half);
    secondPlace = atHeight(second, half, area.width - half);
  }
  // The second camera is drawn on top of the first (the corner picture).
  ShownCameras shown;
  shown.front = frontFirst ? firstPlace : secondPlace;
  shown.rear = frontFirst ? secondPlace : firstPlace;
  shown.rearOnTop = frontFirst;
  return shown;
}

std::string ClockText(int64_t ms) {
  // A negative time counts as 0, since the remainders below would otherwise put minus signs inside
  // the text.
  if (ms < 0) ms = 0;
  const int64_t millis = ms % 1000;
  const int64_t seconds = ms / 1000 % 60;
  const int64_t minutes = ms / 60000 % 60;
  const int64_t hours = ms / 3600000;
  char text[48];
  if (hours > 0) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld", static_cast<long long>(hours),
                  static_cast<long long>(minutes), static_cast<long long>(seconds),
                  static_cast<long long>(millis));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", static_cast<long long>(minutes),
                  static_cast<long long>(seconds), static_cast<long long>(millis));
  }
  return text;
}

std::string ElapsedText(int64_t ms, int64_t lengthMs) {
  return ClockText(ms) + " / " + ClockText(lengthMs);
}

std::string RangeTitleSuffix(const ExportRange& range) {
  return Format(Translate(" (the part from %s to %s)"), ClockText(range.fromMs).c_str(),
                ClockText(range.toMs).c_str());
}

std::string PictureTimeText(const std::string& utf8Name, int64_t ms) {
  const std::optional<RecorderTime> start = RecorderTimeFromName(utf8Name);
  // Empty for a name without a time; the window's title then leaves its date out.
  if (!start) return {};
  return FormatRecorderTime(AddSeconds(*start, std::max<int64_t>(0, ms) / 1000));
}

int TimelineScale::XOf(int64_t ms) const {
  if (lengthMs <= 0 || width <= 0) return 0;
  const int64_t clamped = std::clamp<int64_t>(ms, 0, lengthMs);
  // The product is taken in 64 bits before the division, which rounds down, as it does in MsAt. A
  // moment taken to a pixel and back can thus come out earlier: with 60000 ms over 600 pixels,
  // 15099 gives x 150, and x 150 gives 15000.
  return static_cast<int>(clamped * width / lengthMs);
}

int64_t TimelineScale::MsAt(int x) const {
  if (lengthMs <= 0 || width <= 0) return 0;
  const int clamped = std::clamp(x, 0, width);
  return static_cast<int64_t>(clamped) * lengthMs / width;
}

namespace {

// "10:15:30" (recorder time) or "1:30" (the recording's own clock).
std::string TickLabel(const std::optional<RecorderTime>& start, int64_t ms) {
  // `ms` is a whole second here, because the first tick and the step both are. Without a start the
  // minutes are not split into hours: 90 minutes read "90:00".
  char text[32];
  if (start) {
    const RecorderTime t = AddSeconds(*start, ms / 1000);
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(ms / 60000),
                  static_cast<long long>(ms / 1000 % 60));
  }
  return text;
}

}  // namespace

std::vector<TimelineTick> TimelineTicks(const std::string& utf8Name, const TimelineScale& scale,
                                        int minSpacing) {
  std::vector<TimelineTick> ticks;
  if (scale.lengthMs <= 0 || scale.width <= 0) return ticks;
  constexpr int64_t kSteps[] = {1,   2,   5,   10,   15,   30,   60,   120,
                                300, 600, 900, 1800, 3600, 7200, 21600};
  // The longest step stands when no step in the list is wide enough.
  int64_t stepMs = kSteps[std::size(kSteps) - 1] * 1000;
  for (int64_t seconds : kSteps) {
    // Seconds times pixels per second against the spacing, multiplied out to stay in whole
    // numbers. For 60000 ms over 600 pixels and a spacing of 80, 5 s gives 50 pixels and fails,
    // while 10 s gives 100 and is taken.
    if (seconds * 1000 * scale.width >= static_cast<int64_t>(minSpacing) * scale.lengthMs) {
      stepMs = seconds * 1000;
      break;
    }
  }
  const std::optional<RecorderTime> start = RecorderTimeFromName(utf8Name);
  // The first tick at a round moment of the clock shown: the recorder's, when known.
  int64_t offsetMs = 0;
  if (start) {
    const int64_t startSeconds = SecondsSinceEpoch(*start);
    const int64_t stepSeconds = stepMs / 1000;
    // A start at 10:15:03 with a step of 10 s puts the first tick 7 s in, at 10:15:10. The outer
    // remainder turns a full step into 0, so a start on a round moment gets its tick at once.
    offsetMs = (stepSeconds - startSeconds % stepSeconds) % stepSeconds * 1000;
  }
  for (int64_t ms = offsetMs; ms <= scale.lengthMs; ms += stepMs) {
    ticks.push_back({ms, TickLabel(start, ms)});
  }
  return ticks;
}

std::string SpeedText(double speed) {
  char text[16];
  std::snprintf(text, sizeof text, "%gx", speed);
  return text;
}

double NextSpeed(double speed, int steps) {
  const double* begin = std::begin(kPlaybackSpeeds);
  const double* end = std::end(kPlaybackSpeeds);
  // The offered speed nearest to `speed`, then `steps` along.
  const double* nearest = std::min_element(begin, end, [speed](double a, double b) {
    return std::abs(a - speed) < std::abs(b - speed);
  });
  const std::ptrdiff_t index =
      std::clamp<std::ptrdiff_t>(nearest - begin + steps, 0, (end - begin) - 1);
  return begin[index];
}

namespace {

constexpr const char* kLayoutKey = "Player/Layout";
constexpr const char* kSwappedKey = "Player/Swapped";
constexpr const char* kVolumeKey = "Player/Volume";
constexpr const char* kMutedKey = "Player/Muted";
constexpr const char* kWidthKey = "Player/Width";
constexpr const char* kHeightKey = "Player/Height";
constexpr const char* kMaximizedKey = "Player/Maximized";

// Indexed by the value of CameraLayout, so both must keep the same order. These words are what is
// stored; changing one makes a saved layout unreadable.
constexpr const char* kLayoutNames[] = {"side", "corner", "front", "rear"};

std::optional<bool> ReadFlag(const ChoiceStore& store, const char* key) {
  const std::optional<std::string> value = store.Read(key);
  if (value == "1") return true;
  if (value == "0") return false;
  return std::nullopt;
}

// A whole number of at most six digits within [low, high].
std::optional<int> ReadNumber(const ChoiceStore& store, const char* key, int low, int high) {
  const std::optional<std::string> value = store.Read(key);
  // Six digits keep the sum below far from overflowing an int. Signs and spaces are refused along
  // with other non-digits.
  if (!value || value->empty() || value->size() > 6) return std::nullopt;
  int number = 0;
  for (char c : *value) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  if (number < low || number > high) return std::nullopt;
  return number;
}

}  // namespace

PlayerChoices LoadPlayerChoices(const ChoiceStore& store) {
  PlayerChoices choices;
  const std::optional<std::string> layout = store.Read(kLayoutKey);
  for (CameraLayout l : kCameraLayouts) {
    // A missing or unknown name matches none, and the default layout stays.
    if (layout == kLayoutNames[static_cast<int>(l)]) choices.layout = l;
  }
  choices.swapped = ReadFlag(store, kSwappedKey).value_or(choices.swapped);
  choices.volume = ReadNumber(store, kVolumeKey, 0, 100).value_or(choices.volume);
  choices.muted = ReadFlag(store, kMutedKey).value_or(choices.muted);
  const std::optional<int> width = ReadNumber(store, kWidthKey, 200, 100000);
  const std::optional<int> height = ReadNumber(store, kHeightKey, 150, 100000);
  // The size is taken only as a pair; one side missing or out of range drops both.
  if (width && height) choices.size = {*width, *height};
  choices.maximized = ReadFlag(store, kMaximizedKey).value_or(choices.maximized);
  return choices;
}

void SavePlayerChoices(ChoiceStore& store, const PlayerChoices& choices) {
  store.Write(kLayoutKey, kLayoutNames[static_cast<int>(choices.layout)]);
  store.Write(kSwappedKey, choices.swapped ? "1" : "0");
  store.Write(kVolumeKey, std::to_string(std::clamp(choices.volume, 0, 100)));
  store.Write(kMutedKey, choices.muted ? "1" : "0");
  // An empty size writes nothing, so a size stored earlier stays.
  if (!choices.size.Empty()) {
    store.Write(kWidthKey, std::to_string(choices.size.width));
    store.Write(kHeightKey, std::to_string(choices.size.height));
  }
  store.Write(kMaximizedKey, choices.maximized ? "1" : "0");
}
