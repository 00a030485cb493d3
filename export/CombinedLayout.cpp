#include "export/CombinedLayout.h"

#include <algorithm>
#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

#include "export/TimeText.h"

std::string CombinedLayout::KeepRear(const AVFrame& picture) {
  const std::string failure = m_rear.Keep(picture);
  if (failure.empty()) m_rearChanged = true;
  return failure;
}

namespace {

// A scale factor as a fraction, so that a side at the limit comes out at the limit.
struct Scale {
  int64_t numerator = 1;
  int64_t denominator = 1;
  int Of(int side) const { return Even(static_cast<int>(side * numerator / denominator)); }
};

// The factor that brings `size` within the fitted picture, its aspect kept; 1 when it
// fits already or when full size is asked for.
Scale FitScale(PictureSize size, bool fullSize) {
  constexpr int kWidth = PictureCombiner::kFitWidth;
  constexpr int kHeight = PictureCombiner::kFitHeight;
  if (fullSize || (size.width <= kWidth && size.height <= kHeight)) return {};
  // Width decides when the picture is wider than the limit's aspect.
  if (int64_t{size.width} * kHeight >= int64_t{size.height} * kWidth) {
    return Scale{kWidth, size.width};
  }
  return Scale{kHeight, size.height};
}

int Margin(const PictureRect& front) { return std::max(2, Even(front.width / 40)); }

// The inset: a third of the front's width, the rear's aspect kept, a margin from the
// bottom-right corner.
PictureRect InsetFor(const PictureRect& front, PictureSize rear) {
  const int margin = Margin(front);
  int insetWidth = Even(front.width / 3);
  int insetHeight = EvenRound(static_cast<double>(insetWidth) * rear.height / rear.width);
  const int highest = Even(front.height - 2 * margin);
  if (insetHeight > highest) {
    insetHeight = highest;
    insetWidth = EvenRound(static_cast<double>(insetHeight) * rear.width / rear.height);
  }
  if (insetWidth < 2 || insetHeight < 2) return {};  // too small to show anything
  return PictureRect{front.width - margin - insetWidth, front.height - margin - insetHeight,
                     insetWidth, insetHeight};
}

CameraPlaces PlacePip(PictureSize front, PictureSize rear, bool fullSize) {
  const Scale scale = FitScale(front, fullSize);
  CameraPlaces places;
  places.front = PictureRect{0, 0, scale.Of(front.width), scale.Of(front.height)};
  places.picture = PictureSize{places.front.width, places.front.height};
  if (!rear.Empty()) places.rear = InsetFor(places.front, rear);
  return places;
}

// The rear on the right at the front's height; then both scaled alike to fit.
CameraPlaces PlaceSide(PictureSize front, PictureSize rear, bool fullSize) {
  if (rear.Empty()) return PlacePip(front, rear, fullSize);
  const double scaled = static_cast<double>(rear.width) * front.height / rear.height;
  const int rearWidth = std::clamp(EvenRound(scaled), 2, Even(PictureCombiner::kMaxPictureSide));
  const Scale scale = FitScale(PictureSize{front.width + rearWidth, front.height}, fullSize);
  CameraPlaces places;
  places.front = PictureRect{0, 0, scale.Of(front.width), scale.Of(front.height)};
  places.rear =
      PictureRect{places.front.width, 0, std::max(2, scale.Of(rearWidth)), places.front.height};
  places.picture = PictureSize{places.front.width + places.rear.width, places.front.height};
  return places;
}

}  // namespace

CameraPlaces PlaceCameras(PictureLayout layout, PictureSize front, PictureSize rear,
                          bool fullSize) {
  front = PictureSize{Even(front.width), Even(front.height)};
  return layout == PictureLayout::Side ? PlaceSide(front, rear, fullSize)
                                       : PlacePip(front, rear, fullSize);
}

void CombinedLayout::Start(const AVFrame& front) {
  m_frontSize = PictureSize{front.width, front.height};
  // The Side picture's width is fixed now: a rear that starts later gets no room.
  PictureSize rear;
  if (HasRear() && m_layout == PictureLayout::Side) rear = {m_rear.Width(), m_rear.Height()};
  const CameraPlaces places = PlaceCameras(m_layout, m_frontSize, rear, m_fullSize);
  m_frontRect = places.front;
  m_rearRect = places.rear;
  m_rearRectFixed = m_layout == PictureLayout::Side;
  m_canvas.Allocate(places.picture.width, places.picture.height);
  m_started = true;
}

// The inset's place, from the rear's first picture.
void CombinedLayout::PlaceInset() {
  m_rearRectFixed = true;
  m_rearRect =
      PlaceCameras(m_layout, m_frontSize, PictureSize{m_rear.Width(), m_rear.Height()}, m_fullSize)
          .rear;
}

int CombinedLayout::Margin() const { return ::Margin(m_frontRect); }

std::string CombinedLayout::Compose(const AVFrame& front) {
  const std::string failure = m_frontScaler.Scale(front, m_canvas, m_frontRect);
  if (!failure.empty()) return failure;
  if (HasRear() && !m_rearRectFixed) PlaceInset();
  if (!HasRear() || m_rearRect.Empty()) return "";
  return ComposeRear();
}

// The rear is scaled once per rear picture, not once per front picture it is shown with.
std::string CombinedLayout::ComposeRear() {
  if (m_rearChanged) {
    if (m_rearScaled.Width() != m_rearRect.width) {
      m_rearScaled.Allocate(m_rearRect.width, m_rearRect.height);
    }
    const std::string failure = m_rearScaler.Scale(
        *m_rear.Get(), m_rearScaled, PictureRect{0, 0, m_rearRect.width, m_rearRect.height});
    if (!failure.empty()) return failure;
    m_rearChanged = false;
  }
  m_canvas.Paste(m_rearScaled, m_rearRect.x, m_rearRect.y);
  return "";
}

void CombinedLayout::DrawTime(const RecorderTime& time) {
  // Readable at any picture size: one font pixel per 240 rows of the front picture.
  const int scale = std::max(1, m_frontRect.height / 240);
  DrawTimeText(m_canvas, FormatRecorderTime(time), Margin(), Margin(), scale);
}
