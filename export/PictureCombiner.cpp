#include "export/PictureCombiner.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}
#include <wels/codec_api.h>

#include "export/AvError.h"
#include "i18n/Translate.h"

namespace {

constexpr int kMinFramesPerSecond = 1;
constexpr int kMaxFramesPerSecond = 120;
// Front pictures held back in the Side layout while the rear's size is not known yet.
constexpr int kLookaheadSeconds = 2;
constexpr size_t kLookaheadBytes = size_t{64} << 20;
// Bits per pixel of each output picture the encoder aims at: plenty for a recorder's
// scene at its own frame rate, about 6 Mbit/s for 1920x1080 at 30 frames a second.
constexpr double kBitsPerPixel = 0.1;
constexpr int kMinBitrate = 256 * 1000;
constexpr int kMaxBitrate = 60 * 1000 * 1000;
// Black and white as limited-range luma, and grey chroma.
constexpr uint8_t kLumaBlack = 16;
constexpr uint8_t kLumaWhite = 235;
constexpr uint8_t kChromaNeutral = 128;

int Even(int value) { return value & ~1; }
int EvenRound(double value) { return 2 * static_cast<int>(std::lround(value / 2)); }

// ---------------------------------------------------------------------------------
// The time text: a 5x7 bitmap font of the characters it needs, each row's five bits
// from left to right, drawn scaled up by whole pixels.

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;

const uint8_t* GlyphRows(char c) {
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

// ---------------------------------------------------------------------------------
// Pictures

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool Empty() const { return width <= 0 || height <= 0; }
};

// A planar 4:2:0 picture with even sides, its planes packed without padding.
struct I420Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bytes;

  void Allocate(int w, int h) {
    width = w;
    height = h;
    bytes.assign(static_cast<size_t>(w) * h, kLumaBlack);
    bytes.resize(bytes.size() + static_cast<size_t>(w) * h / 2, kChromaNeutral);
  }
  uint8_t* Plane(int p) {
    const size_t lumaBytes = static_cast<size_t>(width) * height;
    return bytes.data() + (p == 0 ? 0 : lumaBytes + (p - 1) * lumaBytes / 4);
  }
  int Stride(int p) const { return p == 0 ? width : width / 2; }
  // Plane pointers and strides at the even rectangle `r`.
  void At(const Rect& r, uint8_t* data[3], int stride[3]) {
    for (int p = 0; p < 3; ++p) {
      const int shift = p == 0 ? 0 : 1;
      stride[p] = Stride(p);
      data[p] = Plane(p) + static_cast<size_t>(r.y >> shift) * stride[p] + (r.x >> shift);
    }
  }
  void Fill(const Rect& r, uint8_t luma) {
    uint8_t* data[3];
    int stride[3];
    At(r, data, stride);
    for (int p = 0; p < 3; ++p) {
      const int shift = p == 0 ? 0 : 1;
      for (int row = 0; row < (r.height >> shift); ++row) {
        std::memset(data[p] + static_cast<size_t>(row) * stride[p], p == 0 ? luma : kChromaNeutral,
                    r.width >> shift);
      }
    }
  }
};

Rect Clip(Rect r, int width, int height) {
  const int right = std::min(r.x + r.width, width);
  const int bottom = std::min(r.y + r.height, height);
  r.x = std::max(r.x, 0);
  r.y = std::max(r.y, 0);
  r.width = Even(right - r.x);
  r.height = Even(bottom - r.y);
  return r;
}

// Draws `text` white on a black box whose top-left corner is at (x, y), each font pixel
// `scale` pixels wide and high; whatever falls outside the picture is left out.
void DrawText(I420Picture& picture, const std::string& text, int x, int y, int scale) {
  const int pad = 2 * scale;
  const int advance = (kGlyphWidth + 1) * scale;
  const Rect box = Clip(Rect{Even(x), Even(y), Even(static_cast<int>(text.size()) * advance - scale + 2 * pad + 1),
                             Even(kGlyphHeight * scale + 2 * pad + 1)},
                        picture.width, picture.height);
  if (box.Empty()) return;
  picture.Fill(box, kLumaBlack);
  uint8_t* luma = picture.Plane(0);
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t* rows = GlyphRows(text[i]);
    const int left = box.x + pad + static_cast<int>(i) * advance;
    for (int gy = 0; gy < kGlyphHeight; ++gy) {
      for (int gx = 0; gx < kGlyphWidth; ++gx) {
        if ((rows[gy] & (0x10 >> gx)) == 0) continue;
        for (int py = box.y + pad + gy * scale; py < box.y + pad + (gy + 1) * scale; ++py) {
          for (int px = left + gx * scale; px < left + (gx + 1) * scale; ++px) {
            if (px < box.x + box.width && py < box.y + box.height) {
              luma[static_cast<size_t>(py) * picture.width + px] = kLumaWhite;
            }
          }
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------------
// FFmpeg's pieces, owned

struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct CodecFree {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct SwsFree {
  void operator()(SwsContext* context) const { sws_freeContext(context); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

// A pixel format's limited-range equivalent; true in `fullRange` for the old "J"
// formats, which stand for full-range pictures.
AVPixelFormat WithoutJpegRange(AVPixelFormat format, bool& fullRange) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P: fullRange = true; return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: fullRange = true; return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: fullRange = true; return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: fullRange = true; return AV_PIX_FMT_YUV440P;
    default: return format;
  }
}

// Scales decoded pictures into a rectangle of an I420 picture; keeps its swscale
// context while the source and target stay alike.
class Scaler {
 public:
  // Empty when done, else why not.
  std::string Scale(const AVFrame& source, I420Picture& target, const Rect& rect) {
    bool fullRange = source.color_range == AVCOL_RANGE_JPEG;
    const AVPixelFormat format = WithoutJpegRange(static_cast<AVPixelFormat>(source.format), fullRange);
    uint8_t* data[3];
    int stride[3];
    target.At(rect, data, stride);
    if (format == AV_PIX_FMT_YUV420P && !fullRange && source.width == rect.width &&
        source.height == rect.height) {
      for (int p = 0; p < 3; ++p) {
        const int shift = p == 0 ? 0 : 1;
        av_image_copy_plane(data[p], stride[p], source.data[p], source.linesize[p], rect.width >> shift,
                            rect.height >> shift);
      }
      return "";
    }
    const std::array<int, 6> key = {source.width, source.height, format, fullRange, rect.width, rect.height};
    if (!m_context || key != m_key) {
      m_context.reset(sws_getContext(source.width, source.height, format, rect.width, rect.height,
                                     AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
      if (!m_context) {
        const char* name = av_get_pix_fmt_name(format);
        return Format(Translate("no scaler takes a %dx%d picture of pixel format %s"), source.width,
                      source.height, name != nullptr ? name : "?");
      }
      m_key = key;
      if (fullRange) {
        int* inverse = nullptr;
        int* table = nullptr;
        int sourceRange = 0, targetRange = 0, brightness = 0, contrast = 0, saturation = 0;
        sws_getColorspaceDetails(m_context.get(), &inverse, &sourceRange, &table, &targetRange, &brightness,
                                 &contrast, &saturation);
        sws_setColorspaceDetails(m_context.get(), inverse, 1, table, 0, brightness, contrast, saturation);
      }
    }
    const int rows = sws_scale(m_context.get(), source.data, source.linesize, 0, source.height, data, stride);
    if (rows <= 0) return Format(Translate("the picture cannot be scaled (%s)"), AvErrorText(rows).c_str());
    return "";
  }

 private:
  std::unique_ptr<SwsContext, SwsFree> m_context;
  std::array<int, 6> m_key{};
};

// One camera's H.264 decoder.
class Decoder {
 public:
  // Empty when started, else why not.
  std::string Start() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (codec == nullptr) return Translate("this program has no H.264 decoder");
    m_context.reset(avcodec_alloc_context3(codec));
    m_packet.reset(av_packet_alloc());
    m_frame.reset(av_frame_alloc());
    if (!m_context || !m_packet || !m_frame) return Translate("out of memory");
    // One thread: a picture comes out for the access unit that went in, so each front
    // picture meets the rear picture of its moment.
    m_context->thread_count = 1;
    // A damaged access unit is an error, not a picture patched up from its neighbours.
    m_context->err_recognition |= AV_EF_EXPLODE;
    // No allocation for the picture a damaged or hostile SPS claims beyond our limit.
    m_context->max_pixels = static_cast<int64_t>(CPictureCombiner::kMaxPictureSide) *
                            CPictureCombiner::kMaxPictureSide;
    const int result = avcodec_open2(m_context.get(), codec, nullptr);
    if (result < 0) return Format(Translate("the H.264 decoder cannot start (%s)"), AvErrorText(result).c_str());
    return "";
  }

  // Decodes one access unit (nullptr: the end of the stream) and hands each picture
  // that comes out to `take`, which returns empty or why it failed. Empty when all went
  // well, else why not, as an FFmpeg error text or `take`'s.
  template <typename Take>
  std::string Decode(const uint8_t* data, size_t size, int64_t index, Take&& take) {
    int result = 0;
    if (data != nullptr) {
      if (size > static_cast<size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return AvErrorText(AVERROR(EINVAL));
      av_packet_unref(m_packet.get());
      result = av_new_packet(m_packet.get(), static_cast<int>(size));
      if (result < 0) return AvErrorText(result);
      std::memcpy(m_packet->data, data, size);
      m_packet->pts = index;
      m_packet->dts = index;
      result = avcodec_send_packet(m_context.get(), m_packet.get());
    } else {
      result = avcodec_send_packet(m_context.get(), nullptr);
    }
    if (result < 0 && result != AVERROR_EOF) return AvErrorText(result);
    for (;;) {
      result = avcodec_receive_frame(m_context.get(), m_frame.get());
      if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return "";
      if (result < 0) return AvErrorText(result);
      if ((m_frame->flags & AV_FRAME_FLAG_CORRUPT) != 0 || m_frame->decode_error_flags != 0) {
        return AvErrorText(AVERROR_INVALIDDATA);
      }
      std::string failure = take(*m_frame);
      av_frame_unref(m_frame.get());
      if (!failure.empty()) return failure;
    }
  }

  // The picture size the stream's SPS claims (0 before one).
  int CodedWidth() const { return m_context ? m_context->width : 0; }
  int CodedHeight() const { return m_context ? m_context->height : 0; }

 private:
  std::unique_ptr<AVCodecContext, CodecFree> m_context;
  std::unique_ptr<AVPacket, PacketFree> m_packet;
  FramePtr m_frame;
};

// OpenH264's encoder for the combined picture.
class Encoder {
 public:
  ~Encoder() {
    if (m_encoder != nullptr) {
      m_encoder->Uninitialize();
      WelsDestroySVCEncoder(m_encoder);
    }
  }

  // Empty when started, else why not.
  std::string Start(int width, int height, int framesPerSecond) {
    if (WelsCreateSVCEncoder(&m_encoder) != 0 || m_encoder == nullptr) {
      m_encoder = nullptr;
      return Translate("the H.264 encoder cannot be created");
    }
    int quiet = WELS_LOG_QUIET;
    m_encoder->SetOption(ENCODER_OPTION_TRACE_LEVEL, &quiet);
    const double pixelsPerSecond = static_cast<double>(width) * height * framesPerSecond;
    const int bitrate = static_cast<int>(std::clamp(pixelsPerSecond * kBitsPerPixel,
                                                    double{kMinBitrate}, double{kMaxBitrate}));
    SEncParamExt params;
    m_encoder->GetDefaultParams(&params);
    // The non-real-time usage is refused by OpenH264 2.3.1; the real-time one encodes
    // every picture as well when frame skipping is off.
    params.iUsageType = CAMERA_VIDEO_REAL_TIME;
    params.iPicWidth = width;
    params.iPicHeight = height;
    params.iTargetBitrate = bitrate;
    params.iRCMode = RC_BITRATE_MODE;
    params.fMaxFrameRate = static_cast<float>(framesPerSecond);
    params.bEnableFrameSkip = false;  // one output picture per front picture, always
    params.uiIntraPeriod = static_cast<unsigned>(framesPerSecond);  // a key frame each second
    params.eSpsPpsIdStrategy = CONSTANT_ID;  // the same SPS and PPS all through, as MP4 wants
    params.iMultipleThreadIdc = 1;
    params.iSpatialLayerNum = 1;
    params.iTemporalLayerNum = 1;
    SSpatialLayerConfig& layer = params.sSpatialLayers[0];
    layer.iVideoWidth = width;
    layer.iVideoHeight = height;
    layer.fFrameRate = static_cast<float>(framesPerSecond);
    layer.iSpatialBitrate = bitrate;
    layer.iMaxSpatialBitrate = UNSPECIFIED_BIT_RATE;
    layer.sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
    const int result = m_encoder->InitializeExt(&params);
    if (result != cmResultSuccess) {
      WelsDestroySVCEncoder(m_encoder);
      m_encoder = nullptr;
      return Format(Translate("the H.264 encoder refuses a %dx%d picture (error %d)"), width, height, result);
    }
    int format = videoFormatI420;
    m_encoder->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
    m_framesPerSecond = framesPerSecond;
    return "";
  }

  template <typename Emit>
  std::string Encode(I420Picture& picture, int64_t index, Emit&& emit) {
    if (m_encoder == nullptr) return Translate("the H.264 encoder cannot be created");
    SSourcePicture source{};
    source.iColorFormat = videoFormatI420;
    source.iPicWidth = picture.width;
    source.iPicHeight = picture.height;
    for (int p = 0; p < 3; ++p) {
      source.iStride[p] = picture.Stride(p);
      source.pData[p] = picture.Plane(p);
    }
    source.uiTimeStamp = index * 1000 / m_framesPerSecond;
    SFrameBSInfo info{};
    const int result = m_encoder->EncodeFrame(&source, &info);
    if (result != cmResultSuccess) {
      return Format(Translate("the H.264 encoder failed on picture %lld (error %d)"),
                    static_cast<long long>(index), result);
    }
    if (info.eFrameType == videoFrameTypeSkip || info.eFrameType == videoFrameTypeInvalid) return "";
    m_bytes.clear();
    for (int l = 0; l < info.iLayerNum; ++l) {
      const SLayerBSInfo& layer = info.sLayerInfo[l];
      size_t size = 0;
      for (int n = 0; n < layer.iNalCount; ++n) size += static_cast<size_t>(layer.pNalLengthInByte[n]);
      m_bytes.insert(m_bytes.end(), layer.pBsBuf, layer.pBsBuf + size);
    }
    if (!m_bytes.empty()) emit(m_bytes.data(), m_bytes.size(), index, info.eFrameType == videoFrameTypeIDR);
    return "";
  }

 private:
  ISVCEncoder* m_encoder = nullptr;
  int m_framesPerSecond = 1;
  std::vector<uint8_t> m_bytes;  // one access unit, its layers joined
};

}  // namespace

// ---------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------

struct CPictureCombiner::State {
  // Where the time restarts: from front access unit `index` on, at `start`.
  struct ClockAnchor {
    int64_t index;
    RecorderTime start;
  };
  struct HeldAccessUnit {
    std::vector<uint8_t> bytes;
    int64_t index;
  };

  CombineSettings settings;
  AccessUnitSink sink;
  std::string failure;
  bool finished = false;

  Decoder front;
  Decoder rear;
  int64_t frontFed = 0;  // front access units taken so far
  int64_t rearFed = 0;
  int64_t written = 0;
  int64_t frontPictures = 0;  // pictures the front decoder gave

  FramePtr rearPicture;      // the rear's latest picture; empty before the first
  bool rearChanged = false;  // rearPicture is not in rearScaled yet

  // Side layout only: whether the rear's size is known (or known to be missing), and
  // the front access units held back until it is.
  bool sideDecided = false;
  std::deque<HeldAccessUnit> held;
  size_t heldBytes = 0;

  // The combined picture, fixed by the first front picture.
  bool started = false;
  I420Picture canvas;
  Rect frontRect;
  Rect rearRect;            // empty while there is no rear picture to show
  bool rearRectFixed = false;
  I420Picture rearScaled;   // the rear picture at rearRect's size
  Scaler frontScaler;
  Scaler rearScaler;
  Encoder encoder;
  std::vector<ClockAnchor> clock;

  bool Fail(const std::string& why) {
    if (failure.empty()) failure = why;
    return false;
  }
  // For a decoder's callback: records `why` (when not empty) as the failure, so that
  // it is not taken for the decoder's own, and hands it back.
  std::string Failure(const std::string& why) {
    if (!why.empty()) Fail(why);
    return why;
  }

  std::string CameraFailure(const char* camera, int64_t index, const std::string& why) const {
    return Format(Translate("%s: access unit %lld cannot be decoded (%s)"), Translate(camera).c_str(),
                  static_cast<long long>(index), why.c_str());
  }

  // Empty when the picture's size is taken, else why not.
  static std::string CheckSize(const char* camera, int64_t index, int width, int height) {
    if (width > kMaxPictureSide || height > kMaxPictureSide) {
      return Format(Translate("%s: the picture of access unit %lld is %dx%d, larger than the %dx%d "
                              "this program takes"),
                    Translate(camera).c_str(), static_cast<long long>(index), width, height, kMaxPictureSide,
                    kMaxPictureSide);
    }
    if (width < 2 || height < 2) {
      return Format(Translate("%s: the picture of access unit %lld is only %dx%d"), Translate(camera).c_str(),
                    static_cast<long long>(index), width, height);
    }
    return "";
  }

  bool DecodeRear(const uint8_t* data, size_t size, int64_t index) {
    const std::string why = rear.Decode(data, size, index, [&](const AVFrame& picture) -> std::string {
      std::string bad = CheckSize(TranslateLater("rear camera"), index, picture.width, picture.height);
      if (!bad.empty()) return Failure(bad);
      if (!rearPicture) rearPicture.reset(av_frame_alloc());
      if (!rearPicture) return Failure(Translate("out of memory"));
      av_frame_unref(rearPicture.get());
      const int result = av_frame_ref(rearPicture.get(), &picture);
      if (result < 0) return Failure(AvErrorText(result));
      rearChanged = true;
      return "";
    });
    if (why.empty()) return true;
    if (!failure.empty()) return false;
    if (rear.CodedWidth() > kMaxPictureSide || rear.CodedHeight() > kMaxPictureSide) {
      return Fail(CheckSize(TranslateLater("rear camera"), index, rear.CodedWidth(), rear.CodedHeight()));
    }
    return Fail(CameraFailure(TranslateLater("rear camera"), index, why));
  }

  bool DecodeFront(const uint8_t* data, size_t size, int64_t index) {
    const std::string why = front.Decode(data, size, index, [&](const AVFrame& picture) -> std::string {
      const int64_t shown = picture.best_effort_timestamp != AV_NOPTS_VALUE ? picture.best_effort_timestamp
                            : picture.pts != AV_NOPTS_VALUE                ? picture.pts
                                                                            : index;
      std::string bad = CheckSize(TranslateLater("front camera"), shown, picture.width, picture.height);
      if (!bad.empty()) return Failure(bad);
      ++frontPictures;
      return Failure(Combine(picture, shown));
    });
    if (why.empty()) return true;
    if (!failure.empty()) return false;
    if (front.CodedWidth() > kMaxPictureSide || front.CodedHeight() > kMaxPictureSide) {
      return Fail(CheckSize(TranslateLater("front camera"), index, front.CodedWidth(), front.CodedHeight()));
    }
    return Fail(CameraFailure(TranslateLater("front camera"), index, why));
  }

  // Fixes the combined picture's size from the first front picture (and, for Side,
  // the rear's, if there is one), and starts the encoder for it.
  std::string StartPicture(const AVFrame& first) {
    frontRect = Rect{0, 0, Even(first.width), Even(first.height)};
    int width = frontRect.width;
    const int height = frontRect.height;
    if (settings.layout == PictureLayout::Side && rearPicture) {
      const double scaled = static_cast<double>(rearPicture->width) * height / rearPicture->height;
      const int rearWidth = std::clamp(EvenRound(scaled), 2, Even(kMaxPictureSide));
      rearRect = Rect{width, 0, rearWidth, height};
      rearRectFixed = true;
      width += rearWidth;
    }
    if (settings.layout == PictureLayout::Side) rearRectFixed = true;  // no rear: none ever
    canvas.Allocate(width, height);
    started = true;
    return encoder.Start(width, height, settings.framesPerSecond);
  }

  // The inset's place, from the rear's first picture: a third of the front's width,
  // the rear's aspect kept, a margin from the bottom-right corner.
  void PlaceInset() {
    rearRectFixed = true;
    const int width = frontRect.width;
    const int height = frontRect.height;
    const int margin = Margin();
    int insetWidth = Even(width / 3);
    int insetHeight = EvenRound(static_cast<double>(insetWidth) * rearPicture->height / rearPicture->width);
    const int highest = Even(height - 2 * margin);
    if (insetHeight > highest) {
      insetHeight = highest;
      insetWidth = EvenRound(static_cast<double>(insetHeight) * rearPicture->width / rearPicture->height);
    }
    if (insetWidth < 2 || insetHeight < 2) return;  // too small to show anything
    rearRect = Rect{width - margin - insetWidth, height - margin - insetHeight, insetWidth, insetHeight};
  }

  int Margin() const { return std::max(2, Even(frontRect.width / 40)); }

  std::string Combine(const AVFrame& picture, int64_t index) {
    if (!started) {
      std::string why = StartPicture(picture);
      if (!why.empty()) return why;
    }
    std::string why = frontScaler.Scale(picture, canvas, frontRect);
    if (!why.empty()) return why;
    if (rearPicture && !rearRectFixed) PlaceInset();
    if (rearPicture && !rearRect.Empty()) {
      if (rearChanged) {
        if (rearScaled.width != rearRect.width) rearScaled.Allocate(rearRect.width, rearRect.height);
        why = rearScaler.Scale(*rearPicture, rearScaled, Rect{0, 0, rearRect.width, rearRect.height});
        if (!why.empty()) return why;
        rearChanged = false;
      }
      CopyRear();
    }
    DrawTime(index);
    return encoder.Encode(canvas, index, [&](const uint8_t* data, size_t size, int64_t at, bool key) {
      ++written;
      sink(data, size, at, key);
    });
  }

  void CopyRear() {
    uint8_t* target[3];
    int targetStride[3];
    canvas.At(rearRect, target, targetStride);
    for (int p = 0; p < 3; ++p) {
      const int shift = p == 0 ? 0 : 1;
      av_image_copy_plane(target[p], targetStride[p], rearScaled.Plane(p), rearScaled.Stride(p),
                          rearRect.width >> shift, rearRect.height >> shift);
    }
  }

  void DrawTime(int64_t index) {
    const ClockAnchor* anchor = nullptr;
    for (const ClockAnchor& a : clock) {
      if (a.index <= index) anchor = &a;
    }
    if (anchor == nullptr) return;
    const RecorderTime now = AddSeconds(anchor->start, (index - anchor->index) / settings.framesPerSecond);
    const int scale = std::max(1, frontRect.height / 240);
    DrawText(canvas, FormatRecorderTime(now), Margin(), Margin(), scale);
  }

  // Side layout: decodes the held front access units once the rear's size is known or
  // is known to be missing.
  bool ReleaseHeld() {
    sideDecided = true;
    while (!held.empty()) {
      HeldAccessUnit unit = std::move(held.front());
      held.pop_front();
      heldBytes -= unit.bytes.size();
      if (!DecodeFront(unit.bytes.data(), unit.bytes.size(), unit.index)) return false;
    }
    return true;
  }
};

CPictureCombiner::CPictureCombiner(const CombineSettings& settings, AccessUnitSink sink)
    : m_state(std::make_unique<State>()) {
  State& s = *m_state;
  s.settings = settings;
  s.sink = std::move(sink);
  if (settings.framesPerSecond < kMinFramesPerSecond || settings.framesPerSecond > kMaxFramesPerSecond) {
    s.Fail(Format(Translate("the frame rate %d is not between %d and %d"), settings.framesPerSecond,
                  kMinFramesPerSecond, kMaxFramesPerSecond));
    return;
  }
  if (settings.clock) s.clock.push_back(State::ClockAnchor{0, *settings.clock});
  // A Pip picture has the front's size whatever the rear does.
  s.sideDecided = settings.layout != PictureLayout::Side;
  std::string why = s.front.Start();
  if (why.empty()) why = s.rear.Start();
  if (!why.empty()) s.Fail(why);
}

CPictureCombiner::~CPictureCombiner() = default;

bool CPictureCombiner::AddFront(const uint8_t* data, size_t size) {
  State& s = *m_state;
  if (!s.failure.empty()) return false;
  if (s.finished) return s.Fail(Translate("the combined picture was finished already"));
  const int64_t index = s.frontFed++;
  // An empty access unit holds no picture; its place in the timing stays counted.
  if (data == nullptr || size == 0) return true;
  if (s.sideDecided) return s.DecodeFront(data, size, index);
  s.held.push_back(State::HeldAccessUnit{std::vector<uint8_t>(data, data + size), index});
  s.heldBytes += size;
  const bool full = s.held.size() >= static_cast<size_t>(kLookaheadSeconds * s.settings.framesPerSecond) ||
                    s.heldBytes >= kLookaheadBytes;
  return full ? s.ReleaseHeld() : true;
}

bool CPictureCombiner::AddRear(const uint8_t* data, size_t size) {
  State& s = *m_state;
  if (!s.failure.empty()) return false;
  if (s.finished) return s.Fail(Translate("the combined picture was finished already"));
  const int64_t index = s.rearFed++;
  if (data == nullptr || size == 0) return true;
  if (!s.DecodeRear(data, size, index)) return false;
  if (!s.sideDecided && s.rearPicture) return s.ReleaseHeld();
  return true;
}

void CPictureCombiner::RestartClock(const RecorderTime& start) {
  m_state->clock.push_back(State::ClockAnchor{m_state->frontFed, start});
}

bool CPictureCombiner::Finish() {
  State& s = *m_state;
  if (!s.failure.empty()) return false;
  if (s.finished) return s.Fail(Translate("the combined picture was finished already"));
  s.finished = true;
  // The rear first: a picture it still holds belongs before the front's last ones.
  if (!s.DecodeRear(nullptr, 0, s.rearFed)) return false;
  if (!s.ReleaseHeld()) return false;
  if (!s.DecodeFront(nullptr, 0, s.frontFed)) return false;
  if (s.frontPictures == 0) return s.Fail(Translate("the recording holds no front picture that can be decoded"));
  return true;
}

int CPictureCombiner::Width() const { return m_state->written > 0 ? m_state->canvas.width : 0; }
int CPictureCombiner::Height() const { return m_state->written > 0 ? m_state->canvas.height : 0; }
int64_t CPictureCombiner::AccessUnitsWritten() const { return m_state->written; }
bool CPictureCombiner::Failed() const { return !m_state->failure.empty(); }
const std::string& CPictureCombiner::FailureText() const { return m_state->failure; }
