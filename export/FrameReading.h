#pragma once
// How the conversion reads a recording from the device library: the buffer the library
// fills, one RUV_Read_Frame call's record, the frame loop and its ends, and the card
// check afterwards.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "device/RuvApi.h"

class CRuvLib;

constexpr uint8_t kOpeningFlag = 1;  // a camera's first frame: its files start here
using ruv::kAudioSampleRate;

// The library writes each payload into the one process-wide frame buffer
// (ruv::kFrameBufferBytes long). A conversion holds the lock for its whole frame loop,
// so only one conversion at a time uses the buffer (any thread may run one).
std::mutex& FrameBufferLock();
uint8_t* FrameBufferData();

// Outputs of one RUV_Read_Frame call, preset to values the library never delivers
// together, so that a call that delivers nothing can be told from one that does.
struct FrameRecord {
  uint8_t channel = 0xFF;
  uint8_t kind = 0xFF;
  uint8_t flag = 0xFF;
  int32_t size = INT32_MIN;
  uint32_t value = 0xFFFFFFFF;

  bool Untouched() const {
    const FrameRecord sentinel;
    return channel == sentinel.channel && kind == sentinel.kind && flag == sentinel.flag &&
           size == sentinel.size && value == sentinel.value;
  }
};

// RUV_Read_Frame's results that end a recording: its end, the card lost, an error.
bool IsPlaybackEnd(int32_t result);
// A size the buffer cannot hold: the payload is not all there (or not there).
bool ImpossibleSize(int32_t size);

// Asks the card itself, after playback, whether it is gone: the library's end result
// does not say (the maker's library may end any recording with 2 or 3).
bool CardGone(CRuvLib& lib);

// After this many RUV_Read_Frame calls in a row that bring nothing into a file (no
// frame, an unknown channel or kind, an impossible or zero size, a camera whose file
// is not open, a failed write) without ending the recording, the recording is
// abandoned as Failed. A real recording delivers about 50 frames a second, so this is
// over half an hour of frames that all go nowhere; a normal one never comes near it.
constexpr int kMaxFruitlessCalls = 100000;

// What a frame handler made of one delivered frame: a payload reached a file, nothing
// did, or the recording stops here (a file full, a file not created).
enum class FrameTaken { Stored, Nothing, Stop };

// How a recording's frame loop ended, and what it saw.
struct FrameLoop {
  bool ended = false;        // the library returned 1, 2 or 3
  int32_t endResult = 0;     // which of them; 0 when the loop left before the end
  bool cancelled = false;    // the caller asked to stop before the end
  long framesDelivered = 0;  // calls that wrote a frame record
  long framesLeftOut = 0;    // of them, frames of an impossible size (never handed on)
  // Of them, the video frames of each camera (0 front, 1 rear), whatever became of them:
  // set against the counts of the recording's file-info record, they tell a recording
  // the library ended early from one it delivered whole.
  std::array<long, 2> videoFrames{};
};

// Reads the playing recording frame by frame into FrameBufferData() (the caller holds
// FrameBufferLock()) and hands each delivered frame of a possible size to `take`.
// Ends when the library ends the recording, when `cancel` (if given) becomes true
// before a frame, when `take` says Stop, or after kMaxFruitlessCalls calls in a row
// that stored nothing: whatever the library answers, the loop ends.
FrameLoop PlayFrames(CRuvLib& lib, const std::atomic<bool>* cancel,
                     const std::function<FrameTaken(const FrameRecord&)>& take);

// A camera's opening frame: flagged as the first of the camera and beginning with a
// four-byte start code (`payload` holds the frame's `size` bytes).
bool OpensCamera(const FrameRecord& frame, const uint8_t* payload);
