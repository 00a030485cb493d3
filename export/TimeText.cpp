/*
 * Draws a line of time text into a picture's pixels and works out which time belongs to a picture
 * index. DrawTimeText clips and fills a black box, then has DrawGlyph paint each character from a
 * small bitmap table, cut off at that box. TimeTextClock is separate from the drawing: it keeps a
 * list of restart points and counts whole seconds from the latest one that applies.
 */
#include "export/TimeText.h"

#include <algorithm>

namespace {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;

// Each row's five bits from left to right, the top row first; a blank for any other
// character.
const uint8_t* GlyphRows(char c) {
  // The tables are static so that the returned row pointer stays valid after the call.
  static const uint8_t kDigits[10][kGlyphHeight] = {
      {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},  // 0
      {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},  // 1
      {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},  // 2
      {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},  // 3
      {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},  // 4
      {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},  // 5
      {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},  // 6
      {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},  // 7
      {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},  // 8
      {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},  // 9
  };
  static const uint8_t kDash[kGlyphHeight] = {0, 0, 0, 0x1F, 0, 0, 0};
  static const uint8_t kColon[kGlyphHeight] = {0, 0x0C, 0x0C, 0, 0x0C, 0x0C, 0};
  static const uint8_t kBlank[kGlyphHeight] = {};
  if (c >= '0' && c <= '9') return kDigits[c - '0'];
  if (c == '-') return kDash;
  if (c == ':') return kColon;
  return kBlank;
}

// Whites the font pixels of one glyph whose top-left corner is at (left, top), within
// `box` only.
void DrawGlyph(I420Picture& picture, char c, int left, int top, int scale, const PictureRect& box) {
  const uint8_t* rows = GlyphRows(c);
  uint8_t* luma = picture.Plane(0);
  // Only the right and bottom edges need limiting, since DrawTimeText never places a glyph left of
  // or above the box's corner.
  const int right = std::min(box.x + box.width, left + kGlyphWidth * scale);
  const int bottom = std::min(box.y + box.height, top + kGlyphHeight * scale);
  for (int py = top; py < bottom; ++py) {
    const uint8_t row = rows[(py - top) / scale];
    for (int px = left; px < right; ++px) {
      // Dividing by `scale` maps a picture pixel back to its font pixel. At scale 3, a pixel 7 to
      // the right of `left` is in column 2, tested with 0x10 >> 2 = 0x04.
      if ((row & (0x10 >> ((px - left) / scale))) != 0) {
        luma[static_cast<size_t>(py) * picture.Width() + px] = kLumaWhite;
      }
    }
  }
}

}  // namespace

void DrawTimeText(I420Picture& picture, const std::string& text, int x, int y, int scale) {
  const int pad = 2 * scale;
  const int advance = (kGlyphWidth + 1) * scale;
  // One font pixel of space between glyphs, none after the last; the box is rounded up
  // to even.
  const int textWidth = static_cast<int>(text.size()) * advance - scale;
  // At scale 1, eight characters are 8 * 6 - 1 = 47 wide, 51 with padding, and the box becomes 52.
  // Even edges matter because I420 chroma has one sample per 2x2 luma pixels.
  const PictureRect box = Clip(PictureRect{Even(x), Even(y), Even(textWidth + 2 * pad + 1),
                                           Even(kGlyphHeight * scale + 2 * pad + 1)},
                               picture.Width(), picture.Height());
  if (box.Empty()) return;
  picture.Fill(box, kLumaBlack);
  for (size_t i = 0; i < text.size(); ++i) {
    DrawGlyph(picture, text[i], box.x + pad + static_cast<int>(i) * advance, box.y + pad, scale,
              box);
  }
}

void TimeTextClock::RestartAt(int64_t index, const RecorderTime& start) {
  m_anchors.push_back(Anchor{index, start});
}

std::optional<RecorderTime> TimeTextClock::TimeAt(int64_t index) const {
  const Anchor* anchor = nullptr;
  for (const Anchor& a : m_anchors) {
    // The last match wins, which is right only while anchors are added in growing index order.
    if (a.index <= index) anchor = &a;
  }
  if (anchor == nullptr) return std::nullopt;
  // Integer division holds each second for a full count of frames: at 25 frames per second, 60
  // pictures after the anchor gives 2 s. The rate must not be zero.
  return AddSeconds(anchor->start, (index - anchor->index) / m_framesPerSecond);
}
