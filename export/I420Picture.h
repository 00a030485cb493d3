#pragma once
// The combined picture's pixels: a planar 4:2:0 picture (I420, as the H.264 encoder
// takes it) and the even rectangles the layout places the cameras in.

#include <cstddef>
#include <cstdint>
#include <vector>

// Black and white as limited-range luma, and grey chroma.
constexpr uint8_t kLumaBlack = 16;
constexpr uint8_t kLumaWhite = 235;
constexpr uint8_t kChromaNeutral = 128;

// 4:2:0 chroma has one sample per two pixels each way, so every side and corner is even:
// rounded down, or to the nearest even number.
inline int Even(int value) { return value & ~1; }
int EvenRound(double value);
// The chroma planes (1 and 2) have half the luma plane's rows and columns.
inline int PlaneShift(int plane) { return plane == 0 ? 0 : 1; }

struct PictureRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool Empty() const { return width <= 0 || height <= 0; }
};

// `rect` cut to a picture of `width` by `height`, its sides kept even.
PictureRect Clip(PictureRect rect, int width, int height);

// Plane pointers and strides of one rectangle of a picture, for copying and scaling into.
struct PlanesAt {
  uint8_t* data[3];
  int stride[3];
};

// A planar 4:2:0 picture with even sides, its planes packed without padding.
class I420Picture {
 public:
  // Black, `width` by `height` (both even).
  void Allocate(int width, int height);

  int Width() const { return m_width; }
  int Height() const { return m_height; }
  uint8_t* Plane(int plane);
  const uint8_t* Plane(int plane) const;
  int Stride(int plane) const { return plane == 0 ? m_width : m_width / 2; }
  // The planes at the even rectangle `rect`, which lies within the picture.
  PlanesAt At(const PictureRect& rect);

  // Fills `rect` (even, within the picture) with grey of the luma given.
  void Fill(const PictureRect& rect, uint8_t luma);
  // Copies the whole of `source` into this picture, its top-left corner at (x, y), both
  // even; `source` fits there.
  void Paste(const I420Picture& source, int x, int y);

 private:
  size_t PlaneOffset(int plane) const;

  int m_width = 0;
  int m_height = 0;
  std::vector<uint8_t> m_bytes;
};
