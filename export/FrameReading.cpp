/*
 * Pulls a playing recording out of the device library one call at a time and passes usable frames
 * to the caller's handler. The handler finds the payload in the shared buffer, which the next call
 * may overwrite, so it must use or copy it before returning.
 */
#include "export/FrameReading.h"

#include <array>
#include <string>

#include "common/H264.h"
#include "device/RuvApi.h"
#include "device/RuvBinding.h"

namespace {

std::mutex g_frameBufferLock;
std::array<uint8_t, ruv::kFrameBufferBytes> g_frameBuffer;

}  // namespace

std::mutex& FrameBufferLock() { return g_frameBufferLock; }
uint8_t* FrameBufferData() { return g_frameBuffer.data(); }

bool IsPlaybackEnd(int32_t result) {
  return result == ruv::kPlaybackEnd || result == ruv::kPlaybackCardLost ||
         result == ruv::kPlaybackError;
}

bool ImpossibleSize(int32_t size) {
  return size < 0 || size > static_cast<int32_t>(ruv::kFrameBufferBytes);
}

bool CardGone(CRuvLib& lib) {
  if (!lib.IsBound()) return false;  // nothing to ask; the stall says what happened
  uint8_t drive = 0;
  uint8_t deviceInfo[ruv::kDeviceInfoBytes] = {};
  // The drive starts at 0, so a check that leaves it untouched also counts as the card being gone.
  lib.CheckDevice(&drive, deviceInfo);
  return drive == 0;
}

FrameLoop PlayFrames(CRuvLib& lib, const std::atomic<bool>* cancel,
                     const std::function<FrameTaken(const FrameRecord&)>& take) {
  FrameLoop loop;
  int fruitlessCalls = 0;
  for (;;) {
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
      loop.cancelled = true;
      return loop;
    }
    // A fresh record on each pass restores the preset values; a reused one would make an empty
    // call look like a frame.
    FrameRecord frame;
    const int32_t result = lib.ReadFrame(&frame.channel, &frame.kind, &frame.flag, &frame.size,
                                         FrameBufferData(), &frame.value);
    if (IsPlaybackEnd(result)) {
      loop.ended = true;
      loop.endResult = result;
      return loop;
    }
    bool stored = false;
    if (!frame.Untouched()) {
      ++loop.framesDelivered;
      // Counted before the size check, so a camera's total includes frames left out below. The
      // channel test also keeps the index within the array.
      if (frame.kind == ruv::kKindVideo && frame.channel <= ruv::kChannelRear) {
        ++loop.videoFrames[frame.channel];
      }
      if (ImpossibleSize(frame.size)) {
        ++loop.framesLeftOut;
      } else {
        const FrameTaken taken = take(frame);
        // Leaves `ended` and `cancelled` false, just as giving up below does, so the caller must
        // remember that its handler stopped the loop.
        if (taken == FrameTaken::Stop) return loop;
        stored = taken == FrameTaken::Stored;
      }
    }
    if (stored) {
      fruitlessCalls = 0;
    } else if (++fruitlessCalls >= kMaxFruitlessCalls) {
      return loop;
    }
  }
}

bool OpensCamera(const FrameRecord& frame, const uint8_t* payload) {
  // The size is tested before the cast, since a negative one would become a huge length for the
  // start code check.
  return frame.flag == kOpeningFlag && frame.kind == ruv::kKindVideo && frame.size >= 0 &&
         h264::BeginsWithFourByteStartCode(payload, static_cast<size_t>(frame.size));
}
