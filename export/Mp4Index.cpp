#include "export/Mp4Index.h"

#include "device/RuvApi.h"
#include "export/Mp4Writer.h"

namespace {

// The most bytes the index of a file can take, every table at its largest (a chunk per
// sample, 64-bit chunk offsets, no two entries merged): per video frame its size, time,
// composition offset, sync, dependency and chunk entries; per AAC frame the same but
// the sync and dependency ones; and the boxes every file has, the parameter sets among
// them.
constexpr int64_t kIndexBytesPerVideoFrame = 48;
constexpr int64_t kIndexBytesPerAudioFrame = 40;
constexpr int64_t kIndexFixedBytes = 16 * 1024;
constexpr int64_t kAacFrameSamples = 1024;
// Room beyond this is not reserved (a card listing an absurd length); such a file gets
// the second pass if it really is that long.
constexpr int64_t kMaxIndexReserve = int64_t{32} << 20;

}  // namespace

int64_t IndexBound(int64_t videoFrames, int64_t audioFrames, size_t parameterSetBytes) {
  return kIndexFixedBytes + static_cast<int64_t>(parameterSetBytes) +
         videoFrames * kIndexBytesPerVideoFrame + audioFrames * kIndexBytesPerAudioFrame;
}

int64_t IndexReserveFor(int64_t frameBound, int32_t fps, size_t parameterSetBytes) {
  if (frameBound <= 0 || fps <= 0 || frameBound > kMaxIndexReserve) return 0;
  const int64_t frames = frameBound + frameBound / 8 + 2 * int64_t{fps};
  const int64_t audioFrames =
      frames * ruv::kAudioSampleRate / (int64_t{fps} * kAacFrameSamples) + 8;
  const int64_t reserve = IndexBound(frames, audioFrames, parameterSetBytes) + kFreeBoxHeaderBytes;
  return reserve <= kMaxIndexReserve ? reserve : 0;
}
