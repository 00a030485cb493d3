#include "export/PictureDecoder.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "export/AvError.h"
#include "i18n/Translate.h"

void AvFrameFree::operator()(AVFrame* frame) const { av_frame_free(&frame); }
void AvPacketFree::operator()(AVPacket* packet) const { av_packet_free(&packet); }
void AvCodecFree::operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
void SwsFree::operator()(SwsContext* context) const { sws_freeContext(context); }

PictureDecoder::PictureDecoder() = default;
PictureDecoder::~PictureDecoder() = default;

std::string PictureDecoder::Start(int maxSide, int threads) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  if (codec == nullptr) return Translate("this program has no H.264 decoder");
  m_context.reset(avcodec_alloc_context3(codec));
  m_packet.reset(av_packet_alloc());
  m_frame.reset(av_frame_alloc());
  if (!m_context || !m_packet || !m_frame) return Translate("out of memory");
  // One thread unless asked: a picture comes out for the access unit that went in, so
  // each front picture meets the rear picture of its moment.
  m_context->thread_count = threads > 1 ? threads : 1;
  if (threads > 1) m_context->thread_type = FF_THREAD_FRAME;
  // A damaged access unit is an error, not a picture patched up from its neighbours.
  m_context->err_recognition |= AV_EF_EXPLODE;
  // No allocation for the picture a damaged or hostile SPS claims beyond our limit.
  m_context->max_pixels = static_cast<int64_t>(maxSide) * maxSide;
  const int result = avcodec_open2(m_context.get(), codec, nullptr);
  if (result < 0) {
    return Format(Translate("the H.264 decoder cannot start (%s)"), AvErrorText(result).c_str());
  }
  return "";
}

std::string PictureDecoder::Send(const uint8_t* data, size_t size, int64_t index) {
  int result = 0;
  if (data == nullptr) {
    result = avcodec_send_packet(m_context.get(), nullptr);
  } else {
    if (size > static_cast<size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) {
      return AvErrorText(AVERROR(EINVAL));
    }
    av_packet_unref(m_packet.get());
    result = av_new_packet(m_packet.get(), static_cast<int>(size));
    if (result < 0) return AvErrorText(result);
    std::memcpy(m_packet->data, data, size);
    m_packet->pts = index;
    m_packet->dts = index;
    result = avcodec_send_packet(m_context.get(), m_packet.get());
  }
  // Draining a drained decoder again is no failure.
  if (result < 0 && result != AVERROR_EOF) return AvErrorText(result);
  return "";
}

std::string PictureDecoder::Decode(const uint8_t* data, size_t size, int64_t index,
                                   const TakePicture& take) {
  const std::string failure = Send(data, size, index);
  if (!failure.empty()) return failure;
  for (;;) {
    const int result = avcodec_receive_frame(m_context.get(), m_frame.get());
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return "";
    if (result < 0) return AvErrorText(result);
    if ((m_frame->flags & AV_FRAME_FLAG_CORRUPT) != 0 || m_frame->decode_error_flags != 0) {
      return AvErrorText(AVERROR_INVALIDDATA);
    }
    const bool taken = take(*m_frame);
    av_frame_unref(m_frame.get());
    if (!taken) return "";
  }
}

void PictureDecoder::Flush() {
  if (m_context) avcodec_flush_buffers(m_context.get());
}

int64_t PictureIndexOf(const AVFrame& picture) { return picture.pts; }

int PictureDecoder::CodedWidth() const { return m_context ? m_context->width : 0; }
int PictureDecoder::CodedHeight() const { return m_context ? m_context->height : 0; }

std::string LatestPicture::Keep(const AVFrame& picture) {
  if (!m_frame) m_frame.reset(av_frame_alloc());
  if (!m_frame) return Translate("out of memory");
  av_frame_unref(m_frame.get());
  const int result = av_frame_ref(m_frame.get(), &picture);
  if (result < 0) return AvErrorText(result);
  return "";
}

int LatestPicture::Width() const { return m_frame ? m_frame->width : 0; }
int LatestPicture::Height() const { return m_frame ? m_frame->height : 0; }

namespace {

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

// A picture already in the target's format and size needs no scaler, only its planes
// copied.
void CopyPlanes(const AVFrame& source, const PlanesAt& target, const PictureRect& rect) {
  for (int p = 0; p < 3; ++p) {
    const int shift = PlaneShift(p);
    av_image_copy_plane(target.data[p], target.stride[p], source.data[p], source.linesize[p],
                        rect.width >> shift, rect.height >> shift);
  }
}

// A scaler from `format` at the source's size to limited-range I420 at the rectangle's.
// The ranges are set before the context starts: swscale picks its conversion then, and
// a range set afterwards on a same-size context is ignored, its samples copied as they
// are.
SwsContext* NewScaler(const AVFrame& source, AVPixelFormat format, bool fullRange,
                      const PictureRect& rect) {
  SwsContext* context = sws_alloc_context();
  if (context == nullptr) return nullptr;
  const bool set = av_opt_set_int(context, "srcw", source.width, 0) >= 0 &&
                   av_opt_set_int(context, "srch", source.height, 0) >= 0 &&
                   av_opt_set_int(context, "src_format", format, 0) >= 0 &&
                   av_opt_set_int(context, "src_range", fullRange ? 1 : 0, 0) >= 0 &&
                   av_opt_set_int(context, "dstw", rect.width, 0) >= 0 &&
                   av_opt_set_int(context, "dsth", rect.height, 0) >= 0 &&
                   av_opt_set_int(context, "dst_format", AV_PIX_FMT_YUV420P, 0) >= 0 &&
                   av_opt_set_int(context, "dst_range", 0, 0) >= 0 &&
                   // Bicubic, swscale's own default: sharper than bilinear where a camera
                   // is scaled down to fit.
                   av_opt_set_int(context, "sws_flags", SWS_BICUBIC, 0) >= 0;
  if (!set || sws_init_context(context, nullptr, nullptr) < 0) {
    sws_freeContext(context);
    return nullptr;
  }
  return context;
}

}  // namespace

PictureScaler::PictureScaler() = default;
PictureScaler::~PictureScaler() = default;

std::string PictureScaler::Scale(const AVFrame& source, I420Picture& target,
                                 const PictureRect& rect) {
  bool fullRange = source.color_range == AVCOL_RANGE_JPEG;
  const AVPixelFormat format =
      WithoutJpegRange(static_cast<AVPixelFormat>(source.format), fullRange);
  const PlanesAt planes = target.At(rect);
  if (format == AV_PIX_FMT_YUV420P && !fullRange && source.width == rect.width &&
      source.height == rect.height) {
    CopyPlanes(source, planes, rect);
    return "";
  }
  const std::string failure = Prepare(source, format, fullRange, rect);
  if (!failure.empty()) return failure;
  const int rows = sws_scale(m_context.get(), source.data, source.linesize, 0, source.height,
                             planes.data, planes.stride);
  if (rows <= 0) {
    return Format(Translate("the picture cannot be scaled (%s)"), AvErrorText(rows).c_str());
  }
  return "";
}

std::string PictureScaler::Prepare(const AVFrame& source, int format, bool fullRange,
                                   const PictureRect& rect) {
  const std::array<int, 6> key = {source.width, source.height, format,
                                  fullRange,    rect.width,    rect.height};
  if (m_context && key == m_key) return "";
  const auto pixelFormat = static_cast<AVPixelFormat>(format);
  m_context.reset(NewScaler(source, pixelFormat, fullRange, rect));
  if (!m_context) {
    const char* name = av_get_pix_fmt_name(pixelFormat);
    return Format(Translate("no scaler takes a %dx%d picture of pixel format %s"), source.width,
                  source.height, name != nullptr ? name : "?");
  }
  m_key = key;
  return "";
}

PackedScaler::PackedScaler() = default;
PackedScaler::~PackedScaler() = default;

std::string PackedScaler::Scale(const AVFrame& source, uint8_t* pixels, int width, int height,
                                int stride, bool bgra) {
  if (width <= 0 || height <= 0 || pixels == nullptr) return "";
  bool fullRange = source.color_range == AVCOL_RANGE_JPEG;
  const AVPixelFormat format =
      WithoutJpegRange(static_cast<AVPixelFormat>(source.format), fullRange);
  const std::array<int, 7> key = {source.width, source.height, format, fullRange,
                                  width,        height,        bgra};
  if (!m_context || key != m_key) {
    // Bilinear: the window scales every picture it shows, and at its sizes the sharper
    // bicubic is not worth its time.
    m_context.reset(sws_getContext(source.width, source.height, format, width, height,
                                   bgra ? AV_PIX_FMT_BGRA : AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr,
                                   nullptr, nullptr));
    if (!m_context) {
      const char* name = av_get_pix_fmt_name(format);
      return Format(Translate("no scaler takes a %dx%d picture of pixel format %s"), source.width,
                    source.height, name != nullptr ? name : "?");
    }
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(m_context.get(), coefficients, fullRange ? 1 : 0, coefficients, 1, 0,
                             1 << 16, 1 << 16);
    m_key = key;
  }
  // swscale writes whole vectors: past a row's last pixel, and past the last row of a
  // bitmap whose rows are packed. It scales into rows of its own, padded, copied out.
  const int bytesPerPixel = bgra ? 4 : 3;
  const int rowBytes = width * bytesPerPixel;
  const int paddedRow = (rowBytes + 64 + 63) & ~63;
  m_rows.resize(static_cast<size_t>(paddedRow) * (height + 1));
  uint8_t* planes[4] = {m_rows.data(), nullptr, nullptr, nullptr};
  int strides[4] = {paddedRow, 0, 0, 0};
  const int rows =
      sws_scale(m_context.get(), source.data, source.linesize, 0, source.height, planes, strides);
  if (rows <= 0) {
    return Format(Translate("the picture cannot be scaled (%s)"), AvErrorText(rows).c_str());
  }
  for (int y = 0; y < height; ++y) {
    std::memcpy(pixels + static_cast<size_t>(y) * stride,
                m_rows.data() + static_cast<size_t>(y) * paddedRow, static_cast<size_t>(rowBytes));
  }
  return "";
}
