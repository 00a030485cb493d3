#pragma once
// The combined picture into H.264: OpenH264's encoder, one access unit (Annex B) per
// picture, a key frame with its SPS and PPS each second.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "export/I420Picture.h"

class ISVCEncoder;

// What the stream's SPS tells a player about the pictures beside their size: the camera's
// colour description in H.264's codes (2: unspecified), and its pixel aspect (0:0 when
// unknown). The pictures themselves are always limited range.
struct PictureSignal {
  int colourPrimaries = 2;
  int transfer = 2;
  int matrix = 2;
  int aspectWidth = 0;
  int aspectHeight = 0;
};

// The lowest H.264 level whose limits take `width` x `height` pictures at this rate and
// bit rate: its code, ten times the level (40 for level 4.0).
int H264LevelFor(int width, int height, int framesPerSecond, int bitsPerSecond);

class PictureEncoder {
 public:
  // One access unit: its bytes (valid during the call only), the index of the picture it
  // shows, and true for a key frame.
  using TakeAccessUnit =
      std::function<void(const uint8_t* data, size_t size, int64_t index, bool keyFrame)>;

  PictureEncoder() = default;
  ~PictureEncoder();
  PictureEncoder(const PictureEncoder&) = delete;
  PictureEncoder& operator=(const PictureEncoder&) = delete;

  // Empty when started for pictures of this size, else the failure text.
  std::string Start(int width, int height, int framesPerSecond, const PictureSignal& signal = {});
  // Makes the next picture a key frame (an IDR picture with its SPS and PPS).
  void ForceKeyFrame();
  // Encodes picture `index` and hands its access unit, if one comes out, to `take`.
  // Empty when done, else the failure text.
  std::string Encode(I420Picture& picture, int64_t index, const TakeAccessUnit& take);

 private:
  std::string Initialize();
  void Destroy();

  ISVCEncoder* m_encoder = nullptr;
  int m_width = 0;
  int m_height = 0;
  int m_framesPerSecond = 1;
  PictureSignal m_signal;
  std::vector<uint8_t> m_bytes;  // one access unit, its layers joined
};

// The combined pictures into H.264 on two processors: the pictures are encoded a second
// at a time (a key frame and the pictures up to the next), and two encoders take the
// seconds in turn, each keeping its own rate control from one of its seconds to its next.
// With threads, each encoder runs on a thread of its own while the caller decodes and
// lays out the next pictures; without, both run on the caller's thread. Either way each
// encoder sees the same pictures in the same order, and the access units come back on
// the caller's thread, in the pictures' order, inside Encode, Collect and Flush: the same
// bytes for the same pictures, with or without threads.
//
// Pictures go in as copies: while one encoder works through its second, the next second
// is gathered for the other, so up to a second of pictures waits (about 200 MB for a
// 3840x1080 picture at 30 frames a second).
class PictureEncodeQueue {
 public:
  using TakeAccessUnit = PictureEncoder::TakeAccessUnit;
  static constexpr size_t kDepth = 2;  // pictures waiting beyond the groups gathered

  static constexpr size_t kEncoders = 2;

  // `ownThreads` false: both encoders on the caller's thread.
  explicit PictureEncodeQueue(bool ownThreads);
  ~PictureEncodeQueue();
  PictureEncodeQueue(const PictureEncodeQueue&) = delete;
  PictureEncodeQueue& operator=(const PictureEncodeQueue&) = delete;

  // Starts the encoders for pictures of this size, and their threads; a second is
  // `framesPerSecond` pictures. Empty, else the failure text.
  std::string Start(int width, int height, int framesPerSecond, const PictureSignal& signal = {});
  // Takes picture `index` to encode (waiting while the encoders have all they may hold)
  // and hands the access units done so far to `take`. Empty, else the failure text of this
  // picture or of one before it: an encoder failure may show some pictures late.
  std::string Encode(const I420Picture& picture, int64_t index, const TakeAccessUnit& take);
  // Hands the access units done so far, in order, to `take`, without waiting. Empty,
  // else the failure text.
  std::string Collect(const TakeAccessUnit& take);
  // Waits until every picture taken is encoded and hands over their access units.
  std::string Flush(const TakeAccessUnit& take);

 private:
  struct Job {
    I420Picture picture;
    int64_t index = 0;
    int64_t sequence = 0;  // the pictures' order of arrival
    bool startsGroup = false;
  };
  struct Done {
    std::vector<uint8_t> bytes;  // empty when the picture gave no access unit
    int64_t index = 0;
    bool keyFrame = false;
  };
  struct Lane {
    PictureEncoder encoder;
    std::deque<Job> jobs;
    std::thread thread;
  };

  // Encodes one picture with `encoder`, a key frame when it begins a second.
  static std::string EncodeJob(PictureEncoder& encoder, Job& job, Done& done);
  void Run(Lane& lane);
  size_t Capacity() const;

  bool m_ownThreads;
  std::vector<std::unique_ptr<Lane>> m_lanes;  // kEncoders of them
  int64_t m_groupSize = 1;
  int64_t m_taken = 0;  // pictures taken so far

  std::mutex m_mutex;
  std::condition_variable m_changed;
  size_t m_waiting = 0;              // pictures taken and not yet encoded
  std::vector<I420Picture> m_spare;  // pictures encoded, their buffers kept for reuse
  std::map<int64_t, Done> m_done;    // encoded, by sequence, not handed over yet
  int64_t m_nextToHand = 0;          // the sequence handed over next
  std::string m_failure;             // the first failure
  bool m_stop = false;
};
