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

// H.264's level limits (Annex A): macroblocks per picture, per second, and the
// bit rate in kbit/s of the Baseline and Main profiles.
struct LevelLimits {
  int level;
  int64_t frameMacroblocks;
  int64_t macroblocksPerSecond;
  int64_t kilobitsPerSecond;
};
constexpr LevelLimits kLevels[] = {
    {LEVEL_2_0, 396, 11880, 2000},      {LEVEL_2_1, 792, 19800, 4000},
    {LEVEL_2_2, 1620, 20250, 4000},     {LEVEL_3_0, 1620, 40500, 10000},
    {LEVEL_3_1, 3600, 108000, 14000},   {LEVEL_3_2, 5120, 216000, 20000},
    {LEVEL_4_0, 8192, 245760, 20000},   {LEVEL_4_1, 8192, 245760, 50000},
    {LEVEL_4_2, 8704, 522240, 50000},   {LEVEL_5_0, 22080, 589824, 135000},
    {LEVEL_5_1, 36864, 983040, 240000}, {LEVEL_5_2, 36864, 2073600, 240000},
};

// A colour code OpenH264 writes as given; anything beyond its table as unspecified.
unsigned char ColourCode(int code, int count) {
  return static_cast<unsigned char>(code >= 0 && code < count ? code : 2);
}

// The colour description and pixel aspect in the SPS's VUI, and limited range.
void DescribeSignal(SSpatialLayerConfig& layer, const PictureSignal& signal) {
  layer.bVideoSignalTypePresent = true;
  layer.uiVideoFormat = 5;  // unspecified
  layer.bFullRange = false;
  layer.uiColorPrimaries = ColourCode(signal.colourPrimaries, CP_NUM_ENUM);
  layer.uiTransferCharacteristics = ColourCode(signal.transfer, TRC_NUM_ENUM);
  layer.uiColorMatrix = ColourCode(signal.matrix, CM_NUM_ENUM);
  layer.bColorDescriptionPresent = layer.uiColorPrimaries != CP_UNDEF ||
                                   layer.uiTransferCharacteristics != TRC_UNDEF ||
                                   layer.uiColorMatrix != CM_UNDEF;
  const int w = signal.aspectWidth;
  const int h = signal.aspectHeight;
  if (w <= 0 || h <= 0 || w > 0xFFFF || h > 0xFFFF) return;
  layer.bAspectRatioPresent = true;
  layer.eAspectRatio = w == h ? ASP_1x1 : ASP_EXT_SAR;
  layer.sAspectRatioExtWidth = static_cast<unsigned short>(w);
  layer.sAspectRatioExtHeight = static_cast<unsigned short>(h);
}

SEncParamExt Parameters(ISVCEncoder& encoder, int width, int height, int framesPerSecond,
                        const PictureSignal& signal) {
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
  // Both are made for a still camera in a meeting room: a background that does not move
  // and a scene that cuts. A recorder's scene moves all the time and never cuts; without
  // them the encoder, the slowest part of the combined export, takes a tenth less time.
  params.bEnableBackgroundDetection = false;
  params.bEnableSceneChangeDetect = false;
  // OpenH264's own threads work on slices: more CPU, and pictures that change with the
  // number of threads. PictureEncodeQueue runs two whole encoders side by side instead.
  params.iMultipleThreadIdc = 1;
  params.iSpatialLayerNum = 1;
  params.iTemporalLayerNum = 1;
  SSpatialLayerConfig& layer = params.sSpatialLayers[0];
  layer.iVideoWidth = width;
  layer.iVideoHeight = height;
  layer.fFrameRate = static_cast<float>(framesPerSecond);
  layer.iSpatialBitrate = bitrate;
  layer.iMaxSpatialBitrate = UNSPECIFIED_BIT_RATE;
  // Players check the level against what their decoder takes: the lowest that fits.
  layer.uiLevelIdc = static_cast<ELevelIdc>(H264LevelFor(width, height, framesPerSecond, bitrate));
  DescribeSignal(layer, signal);
  layer.sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
  return params;
}

}  // namespace

int H264LevelFor(int width, int height, int framesPerSecond, int bitsPerSecond) {
  const int64_t macroblocks = int64_t{(width + 15) / 16} * ((height + 15) / 16);
  for (const LevelLimits& limits : kLevels) {
    if (macroblocks <= limits.frameMacroblocks &&
        macroblocks * framesPerSecond <= limits.macroblocksPerSecond &&
        bitsPerSecond <= limits.kilobitsPerSecond * 1000) {
      return limits.level;
    }
  }
  return LEVEL_5_2;
}

PictureEncoder::~PictureEncoder() {
  if (m_encoder != nullptr) m_encoder->Uninitialize();
  Destroy();
}

void PictureEncoder::Destroy() {
  if (m_encoder != nullptr) WelsDestroySVCEncoder(m_encoder);
  m_encoder = nullptr;
}

std::string PictureEncoder::Start(int width, int height, int framesPerSecond,
                                  const PictureSignal& signal) {
  if (m_encoder != nullptr) return Translate("the H.264 encoder cannot be created");
  if (WelsCreateSVCEncoder(&m_encoder) != 0 || m_encoder == nullptr) {
    m_encoder = nullptr;
    return Translate("the H.264 encoder cannot be created");
  }
  int quiet = WELS_LOG_QUIET;
  m_encoder->SetOption(ENCODER_OPTION_TRACE_LEVEL, &quiet);
  m_width = width;
  m_height = height;
  m_framesPerSecond = framesPerSecond;
  m_signal = signal;
  const std::string failure = Initialize();
  if (!failure.empty()) Destroy();
  return failure;
}

std::string PictureEncoder::Initialize() {
  const SEncParamExt params =
      Parameters(*m_encoder, m_width, m_height, m_framesPerSecond, m_signal);
  const int result = m_encoder->InitializeExt(&params);
  if (result != cmResultSuccess) {
    return Format(Translate("the H.264 encoder refuses a %dx%d picture (error %d)"), m_width,
                  m_height, result);
  }
  int format = videoFormatI420;
  m_encoder->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
  return "";
}

void PictureEncoder::ForceKeyFrame() {
  if (m_encoder != nullptr) m_encoder->ForceIntraFrame(true);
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

PictureEncodeQueue::PictureEncodeQueue(bool ownThreads) : m_ownThreads(ownThreads) {
  for (size_t i = 0; i < kEncoders; ++i) m_lanes.push_back(std::make_unique<Lane>());
}

PictureEncodeQueue::~PictureEncodeQueue() {
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_changed.notify_all();
  for (const std::unique_ptr<Lane>& lane : m_lanes) {
    if (lane->thread.joinable()) lane->thread.join();
  }
}

std::string PictureEncodeQueue::Start(int width, int height, int framesPerSecond,
                                      const PictureSignal& signal) {
  m_groupSize = std::max(framesPerSecond, 1);
  for (const std::unique_ptr<Lane>& lane : m_lanes) {
    const std::string failure = lane->encoder.Start(width, height, framesPerSecond, signal);
    if (!failure.empty()) return failure;
  }
  if (!m_ownThreads) return "";
  for (const std::unique_ptr<Lane>& lane : m_lanes) {
    Lane* own = lane.get();
    lane->thread = std::thread([this, own] { Run(*own); });
  }
  return "";
}

// While one encoder works through its second, each other may gather a whole second.
size_t PictureEncodeQueue::Capacity() const {
  return static_cast<size_t>(m_groupSize) * (m_lanes.size() - 1) + kDepth;
}

std::string PictureEncodeQueue::EncodeJob(PictureEncoder& encoder, Job& job, Done& done) {
  if (job.startsGroup) encoder.ForceKeyFrame();
  done.index = job.index;
  return encoder.Encode(job.picture, job.index,
                        [&](const uint8_t* data, size_t size, int64_t at, bool keyFrame) {
                          done.bytes.assign(data, data + size);
                          done.index = at;
                          done.keyFrame = keyFrame;
                        });
}

std::string PictureEncodeQueue::Encode(const I420Picture& picture, int64_t index,
                                       const TakeAccessUnit& take) {
  const int64_t sequence = m_taken++;
  const int64_t group = sequence / m_groupSize;
  const bool startsGroup = sequence % m_groupSize == 0;
  Lane& lane = *m_lanes[static_cast<size_t>(group) % m_lanes.size()];
  if (!m_ownThreads) {
    if (startsGroup) lane.encoder.ForceKeyFrame();
    // The encoder reads the planes only; its API takes them as non-const.
    return lane.encoder.Encode(const_cast<I420Picture&>(picture), index, take);
  }
  Job job;
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return !m_failure.empty() || m_waiting < Capacity(); });
    if (m_failure.empty() && !m_spare.empty()) {
      job.picture = std::move(m_spare.back());
      m_spare.pop_back();
    }
  }
  job.picture = picture;  // reuses the spare picture's buffer
  job.index = index;
  job.sequence = sequence;
  job.startsGroup = startsGroup;
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_failure.empty()) {
      lane.jobs.push_back(std::move(job));
      ++m_waiting;
    }
  }
  m_changed.notify_all();
  return Collect(take);
}

std::string PictureEncodeQueue::Collect(const TakeAccessUnit& take) {
  if (!m_ownThreads) return "";
  std::vector<Done> ready;
  std::string failure;
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (auto next = m_done.find(m_nextToHand); next != m_done.end();
         next = m_done.find(m_nextToHand)) {
      ready.push_back(std::move(next->second));
      m_done.erase(next);
      ++m_nextToHand;
    }
    failure = m_failure;
  }
  for (const Done& unit : ready) {
    if (!unit.bytes.empty()) take(unit.bytes.data(), unit.bytes.size(), unit.index, unit.keyFrame);
  }
  return failure;
}

std::string PictureEncodeQueue::Flush(const TakeAccessUnit& take) {
  if (m_ownThreads) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return !m_failure.empty() || m_waiting == 0; });
  }
  return Collect(take);
}

// An encoder's thread: encodes the pictures of its seconds in the order they came, until
// stopped or until an encoder fails.
void PictureEncodeQueue::Run(Lane& lane) {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [&] { return m_stop || !m_failure.empty() || !lane.jobs.empty(); });
    if (m_stop || !m_failure.empty()) return;
    Job job = std::move(lane.jobs.front());
    lane.jobs.pop_front();
    lock.unlock();

    Done done;
    const std::string failure = EncodeJob(lane.encoder, job, done);

    lock.lock();
    --m_waiting;
    m_done.emplace(job.sequence, std::move(done));
    m_spare.push_back(std::move(job.picture));
    if (!failure.empty() && m_failure.empty()) m_failure = failure;
    if (!m_failure.empty()) {
      for (const std::unique_ptr<Lane>& other : m_lanes) {
        m_waiting -= other->jobs.size();
        other->jobs.clear();
      }
    }
    m_changed.notify_all();
  }
}
