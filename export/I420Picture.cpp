/*
 * Keeps a picture's three planes in one block of bytes and draws into it by rectangle. Allocate
 * sets the size that offsets and strides are computed from, so it comes before any drawing. Fill
 * and Paste get their plane pointers from At, which checks no bounds: callers clip first.
 */
#include "export/I420Picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Halves, rounds and doubles: 4.9 gives 4, and 5 gives 6 because lround takes 2.5 away from zero.
int EvenRound(double value) { return 2 * static_cast<int>(std::lround(value / 2)); }

PictureRect Clip(PictureRect rect, int width, int height) {
  // The far edges are taken before the corner moves: x -10 and width 100 end at 90, leaving width
  // 90 from 0. A rectangle wholly outside gets a zero or negative side, which Empty() reports.
  const int right = std::min(rect.x + rect.width, width);
  const int bottom = std::min(rect.y + rect.height, height);
  rect.x = std::max(rect.x, 0);
  rect.y = std::max(rect.y, 0);
  rect.width = Even(right - rect.x);
  rect.height = Even(bottom - rect.y);
  return rect;
}

void I420Picture::Allocate(int width, int height) {
  m_width = width;
  m_height = height;
  const size_t lumaBytes = static_cast<size_t>(width) * height;
  m_bytes.assign(lumaBytes, kLumaBlack);
  // resize gives the neutral value to the added bytes alone, so the luma stays black. 640 by 480
  // takes 307,200 luma and 153,600 chroma bytes.
  m_bytes.resize(lumaBytes + lumaBytes / 2, kChromaNeutral);
}

size_t I420Picture::PlaneOffset(int plane) const {
  const size_t lumaBytes = static_cast<size_t>(m_width) * m_height;
  // For 640 by 480, plane 1 starts at 307,200 and plane 2 a quarter of the luma later, at 384,000.
  return plane == 0 ? 0 : lumaBytes + (plane - 1) * lumaBytes / 4;
}

uint8_t* I420Picture::Plane(int plane) { return m_bytes.data() + PlaneOffset(plane); }
const uint8_t* I420Picture::Plane(int plane) const { return m_bytes.data() + PlaneOffset(plane); }

PlanesAt I420Picture::At(const PictureRect& rect) {
  PlanesAt planes{};
  for (int p = 0; p < 3; ++p) {
    const int shift = PlaneShift(p);
    planes.stride[p] = Stride(p);
    // With a width of 640, the corner (100, 50) lies at 50 * 640 + 100 = 32,100 in luma and 25 *
    // 320 + 50 = 8,050 in each chroma plane.
    planes.data[p] =
        Plane(p) + static_cast<size_t>(rect.y >> shift) * planes.stride[p] + (rect.x >> shift);
  }
  return planes;
}

void I420Picture::Fill(const PictureRect& rect, uint8_t luma) {
  const PlanesAt planes = At(rect);
  for (int p = 0; p < 3; ++p) {
    const int shift = PlaneShift(p);
    const uint8_t value = p == 0 ? luma : kChromaNeutral;
    for (int row = 0; row < (rect.height >> shift); ++row) {
      std::memset(planes.data[p] + static_cast<size_t>(row) * planes.stride[p], value,
                  rect.width >> shift);
    }
  }
}

void I420Picture::Paste(const I420Picture& source, int x, int y) {
  const PlanesAt planes = At(PictureRect{x, y, source.Width(), source.Height()});
  for (int p = 0; p < 3; ++p) {
    const int shift = PlaneShift(p);
    // Copied row by row because the two pictures' strides differ when their widths do.
    for (int row = 0; row < (source.Height() >> shift); ++row) {
      std::memcpy(planes.data[p] + static_cast<size_t>(row) * planes.stride[p],
                  source.Plane(p) + static_cast<size_t>(row) * source.Stride(p),
                  source.Width() >> shift);
    }
  }
}
