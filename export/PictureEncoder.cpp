#include "export/PictureEncoder.h"

#include <algorithm>

#include <wels/codec_api.h>

#include "i18n/Translate.h"

namespace {

// Bits per pixel of each output picture the encoder aims at: plenty for a recorder's
// scene at its own frame rate, about 6 Mbit/s for 1920x1080 at 30 frames a second.
constexpr double kBitsPerPixel = 0.1;
constexpr int kMinBitrate = 256 * 1000;
constexpr int kMaxBitrate = 60 * 1000 * 1000;

int Bitrate(int width, int height, int framesPerSecond) {
  const double pixelsPerSecond = static_cast<double>(width) * height * framesPerSecond;
  return static_cast<int>(
      std::clamp(pixelsPerSecond * kBitsPerPixel, double{kMinBitrate}, double{kMaxBitrate}));
}

SEncParamExt Parameters(ISVCEncoder& encoder, int width, int height, int framesPerSecond) {
  const int bitrate = Bitrate(width, height, framesPerSecond);
  SEncParamExt params;
  encoder.GetDefaultParams(&params);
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
  return params;
}

}  // namespace

PictureEncoder::~PictureEncoder() {
  if (m_encoder != nullptr) m_encoder->Uninitialize();
  Destroy();
}

void PictureEncoder::Destroy() {
  if (m_encoder != nullptr) WelsDestroySVCEncoder(m_encoder);
  m_encoder = nullptr;
}

std::string PictureEncoder::Start(int width, int height, int framesPerSecond) {
  if (WelsCreateSVCEncoder(&m_encoder) != 0 || m_encoder == nullptr) {
    m_encoder = nullptr;
    return Translate("the H.264 encoder cannot be created");
  }
  int quiet = WELS_LOG_QUIET;
  m_encoder->SetOption(ENCODER_OPTION_TRACE_LEVEL, &quiet);
  const SEncParamExt params = Parameters(*m_encoder, width, height, framesPerSecond);
  const int result = m_encoder->InitializeExt(&params);
  if (result != cmResultSuccess) {
    Destroy();
    return Format(Translate("the H.264 encoder refuses a %dx%d picture (error %d)"), width,
                  height, result);
  }
  int format = videoFormatI420;
  m_encoder->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
  m_framesPerSecond = framesPerSecond;
  return "";
}

std::string PictureEncoder::Encode(I420Picture& picture, int64_t index,
                                   const TakeAccessUnit& take) {
  if (m_encoder == nullptr) return Translate("the H.264 encoder cannot be created");
  SSourcePicture source{};
  source.iColorFormat = videoFormatI420;
  source.iPicWidth = picture.Width();
  source.iPicHeight = picture.Height();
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
  if (info.eFrameType == videoFrameTypeSkip || info.eFrameType == videoFrameTypeInvalid) {
    return "";
  }
  m_bytes.clear();
  for (int l = 0; l < info.iLayerNum; ++l) {
    const SLayerBSInfo& layer = info.sLayerInfo[l];
    size_t size = 0;
    for (int n = 0; n < layer.iNalCount; ++n) {
      size += static_cast<size_t>(layer.pNalLengthInByte[n]);
    }
    m_bytes.insert(m_bytes.end(), layer.pBsBuf, layer.pBsBuf + size);
  }
  if (!m_bytes.empty()) {
    take(m_bytes.data(), m_bytes.size(), index, info.eFrameType == videoFrameTypeIDR);
  }
  return "";
}
