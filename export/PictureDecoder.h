#pragma once
// One camera's pictures out of its H.264 access units: FFmpeg's H.264 decoder, and
// libswscale to scale a decoded picture into a rectangle of the combined picture, or
// into packed pixels a window paints.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "export/I420Picture.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

struct AvFrameFree {
  void operator()(AVFrame* frame) const;
};
struct AvPacketFree {
  void operator()(AVPacket* packet) const;
};
struct AvCodecFree {
  void operator()(AVCodecContext* context) const;
};
struct SwsFree {
  void operator()(SwsContext* context) const;
};
using AvFramePtr = std::unique_ptr<AVFrame, AvFrameFree>;

class PictureDecoder {
 public:
  // Takes one decoded picture; false to stop decoding, having recorded why.
  using TakePicture = std::function<bool(const AVFrame& picture)>;

  PictureDecoder();
  ~PictureDecoder();
  PictureDecoder(const PictureDecoder&) = delete;
  PictureDecoder& operator=(const PictureDecoder&) = delete;

  // Empty when started, else the failure text. A stream whose SPS claims a picture of
  // more than `maxSide` by `maxSide` pixels fails to decode. With `threads` above 1 the
  // decoder works on that many frames at once: faster, but a picture comes out only
  // after the access units that follow it went in, or at the end of the stream.
  std::string Start(int maxSide, int threads = 1);
  // Forgets every access unit given (a seek): the next must be a key frame.
  void Flush();
  // Decodes one access unit (nullptr: the end of the stream, to drain the decoder) and
  // hands each picture that comes out to `take`. Empty when the pictures were taken or
  // `take` stopped, else FFmpeg's failure text.
  std::string Decode(const uint8_t* data, size_t size, int64_t index, const TakePicture& take);

  // The picture size the stream's SPS claims (0 before one).
  int CodedWidth() const;
  int CodedHeight() const;

 private:
  std::string Send(const uint8_t* data, size_t size, int64_t index);

  std::unique_ptr<AVCodecContext, AvCodecFree> m_context;
  std::unique_ptr<AVPacket, AvPacketFree> m_packet;
  AvFramePtr m_frame;
};

// The `index` given to Decode with the access unit `picture` came out of.
int64_t PictureIndexOf(const AVFrame& picture);

// The latest picture a decoder gave, kept (by reference to its buffers) until the next.
class LatestPicture {
 public:
  // Empty when kept, else the failure text.
  std::string Keep(const AVFrame& picture);
  const AVFrame* Get() const { return m_frame.get(); }
  int Width() const;
  int Height() const;

 private:
  AvFramePtr m_frame;
};

// Scales decoded pictures into a rectangle of an I420 picture; keeps its swscale context
// while the source and the target stay alike.
class PictureScaler {
 public:
  PictureScaler();
  ~PictureScaler();
  PictureScaler(const PictureScaler&) = delete;
  PictureScaler& operator=(const PictureScaler&) = delete;

  // Empty when done, else the failure text.
  std::string Scale(const AVFrame& source, I420Picture& target, const PictureRect& rect);

 private:
  std::string Prepare(const AVFrame& source, int format, bool fullRange, const PictureRect& rect);

  std::unique_ptr<SwsContext, SwsFree> m_context;
  std::array<int, 6> m_key{};
};

// Scales decoded pictures into packed 8-bit pixels (B, G, R, 255 or R, G, B) of a
// window's bitmap; keeps its swscale context while the source and the target stay alike.
class PackedScaler {
 public:
  PackedScaler();
  ~PackedScaler();
  PackedScaler(const PackedScaler&) = delete;
  PackedScaler& operator=(const PackedScaler&) = delete;

  // `pixels`: `height` rows of `stride` bytes. Empty when done, else the failure text.
  std::string Scale(const AVFrame& source, uint8_t* pixels, int width, int height, int stride,
                    bool bgra);

 private:
  std::unique_ptr<SwsContext, SwsFree> m_context;
  std::array<int, 7> m_key{};
  std::vector<uint8_t> m_rows;
};
