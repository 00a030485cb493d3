#pragma once
// One camera's pictures out of the spool: FFmpeg's H.264 decoder (threaded) and swscale
// straight into the caller's pixels at the size shown. Going on from the picture before
// decodes the next frame only; any other frame is decoded from the key frame at or
// before it. FFmpeg's types stay in the .cpp file.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "player/PlayerTime.h"

class Spool;

// Where a picture goes: `stride` bytes a row, top row first.
enum class PixelOrder {
  Bgra,  // 4 bytes a pixel: blue, green, red, 255 (a little-endian 0xAARRGGBB)
  Rgb,   // 3 bytes a pixel: red, green, blue (wxImage's order)
};
struct PictureTarget {
  uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
  PixelOrder order = PixelOrder::Bgra;
};

// What came of asking for a frame.
enum class PictureResult {
  Shown,        // the frame's picture is in the target
  NotRead,      // the frame is not in the spool (yet)
  Undecodable,  // its data, or the data it depends on, do not decode: skipped and counted
  Failed,       // no decoder, no scaler: FailureText says why
};

class CameraPictures {
 public:
  // The pictures of `camera` (0 front, 1 rear) of `spool`, which outlives this, decoded
  // on `threads` threads (0: as many as suit the processors, at most 4).
  CameraPictures(const Spool& spool, int camera, int threads = 0);
  ~CameraPictures();
  CameraPictures(const CameraPictures&) = delete;
  CameraPictures& operator=(const CameraPictures&) = delete;

  // Decodes the camera's frame `index` and scales it into `target`.
  PictureResult Show(size_t index, const PictureTarget& target);
  // Decodes frame `index` and keeps it at full size without scaling: ScaleLast then puts
  // it anywhere (a still, a layout change) without decoding it again.
  PictureResult Decode(size_t index);
  PictureResult ScaleLast(const PictureTarget& target);

  // The frame whose picture was last decoded, if any.
  std::optional<size_t> LastIndex() const;
  // The size the stream's pictures have (0 before the first).
  int Width() const;
  int Height() const;
  // Frames that did not decode, each counted once.
  long UndecodableFrames() const;
  std::string FailureText() const;

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

// A small picture of one front key frame, for the timeline's strip.
struct Thumbnail {
  Micros time = 0;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3 bytes, PixelOrder::Rgb, rows packed
};

// Decodes the key frames of a camera as the read brings them and keeps a small picture of
// one every `interval`, on a thread of its own, ended by its destructor.
class ThumbnailStrip {
 public:
  ThumbnailStrip(const Spool& spool, int camera, int height, Micros interval);
  ~ThumbnailStrip();
  ThumbnailStrip(const ThumbnailStrip&) = delete;
  ThumbnailStrip& operator=(const ThumbnailStrip&) = delete;

  // The pictures made so far, in time order.
  std::vector<Thumbnail> Pictures() const;
  // Pictures made so far (grows while the read goes on).
  size_t Count() const;
  void Stop();

 private:
  struct State;
  std::unique_ptr<State> m_state;
};
