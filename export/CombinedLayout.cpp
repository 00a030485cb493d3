#include "export/CombinedLayout.h"

#include <algorithm>

extern "C" {
#include <libavutil/frame.h>
}

#include "export/TimeText.h"

std::string CombinedLayout::KeepRear(const AVFrame& picture) {
  const std::string failure = m_rear.Keep(picture);
  if (failure.empty()) m_rearChanged = true;
  return failure;
}

void CombinedLayout::Start(const AVFrame& front) {
  m_frontRect = PictureRect{0, 0, Even(front.width), Even(front.height)};
  int width = m_frontRect.width;
  const int height = m_frontRect.height;
  if (m_layout == PictureLayout::Side) {
    // The right side's width is fixed now: a rear that starts later gets none.
    m_rearRectFixed = true;
    if (HasRear()) {
      const double scaled = static_cast<double>(m_rear.Width()) * height / m_rear.Height();
      const int rearWidth =
          std::clamp(EvenRound(scaled), 2, Even(CPictureCombiner::kMaxPictureSide));
      m_rearRect = PictureRect{width, 0, rearWidth, height};
      width += rearWidth;
    }
  }
  m_canvas.Allocate(width, height);
  m_started = true;
}

// The inset's place, from the rear's first picture: a third of the front's width, the
// rear's aspect kept, a margin from the bottom-right corner.
void CombinedLayout::PlaceInset() {
  m_rearRectFixed = true;
  const int width = m_frontRect.width;
  const int height = m_frontRect.height;
  const int margin = Margin();
  int insetWidth = Even(width / 3);
  int insetHeight = EvenRound(static_cast<double>(insetWidth) * m_rear.Height() / m_rear.Width());
  const int highest = Even(height - 2 * margin);
  if (insetHeight > highest) {
    insetHeight = highest;
    insetWidth = EvenRound(static_cast<double>(insetHeight) * m_rear.Width() / m_rear.Height());
  }
  if (insetWidth < 2 || insetHeight < 2) return;  // too small to show anything
  m_rearRect = PictureRect{width - margin - insetWidth, height - margin - insetHeight, insetWidth,
                           insetHeight};
}

int CombinedLayout::Margin() const { return std::max(2, Even(m_frontRect.width / 40)); }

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
