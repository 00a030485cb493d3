#pragma once
// The combined picture into H.264: OpenH264's encoder, one access unit (Annex B) per
// picture, a key frame with its SPS and PPS each second.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "export/I420Picture.h"

class ISVCEncoder;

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
  std::string Start(int width, int height, int framesPerSecond);
  // Encodes picture `index` and hands its access unit, if one comes out, to `take`.
  // Empty when done, else the failure text.
  std::string Encode(I420Picture& picture, int64_t index, const TakeAccessUnit& take);

 private:
  void Destroy();

  ISVCEncoder* m_encoder = nullptr;
  int m_framesPerSecond = 1;
  std::vector<uint8_t> m_bytes;  // one access unit, its layers joined
};

// The encoder on a thread of its own (or, with `ownThread` false, on the caller's), so
// that the next picture is decoded and laid out while this one is encoded. Pictures go in
// as copies, at most kDepth waiting; their access units come back out on the caller's
// thread, in the pictures' order, inside Encode, Collect and Flush. The encoder sees the
// same pictures in the same order either way, so its output is the same byte for byte.
class PictureEncodeQueue {
 public:
  using TakeAccessUnit = PictureEncoder::TakeAccessUnit;
  static constexpr size_t kDepth = 2;

  explicit PictureEncodeQueue(bool ownThread) : m_ownThread(ownThread) {}
  ~PictureEncodeQueue();
  PictureEncodeQueue(const PictureEncodeQueue&) = delete;
  PictureEncodeQueue& operator=(const PictureEncodeQueue&) = delete;

  // As PictureEncoder::Start; starts the encoder's thread.
  std::string Start(int width, int height, int framesPerSecond);
  // Takes picture `index` to encode (waiting while kDepth pictures wait already) and hands
  // the access units done so far to `take`. Empty, else the failure text of this picture
  // or of one before it: an encoder failure may show a few pictures late.
  std::string Encode(const I420Picture& picture, int64_t index, const TakeAccessUnit& take);
  // Hands the access units done so far to `take`, without waiting. Empty, else the
  // failure text.
  std::string Collect(const TakeAccessUnit& take);
  // Waits until every picture taken is encoded and hands over their access units.
  std::string Flush(const TakeAccessUnit& take);

 private:
  struct Job {
    I420Picture picture;
    int64_t index = 0;
  };
  struct Done {
    std::vector<uint8_t> bytes;
    int64_t index = 0;
    bool keyFrame = false;
  };

  void Run();

  bool m_ownThread;
  PictureEncoder m_encoder;

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<Job> m_jobs;            // waiting for the encoder's thread
  bool m_busy = false;               // the encoder's thread is encoding a picture
  std::vector<I420Picture> m_spare;  // pictures encoded, their buffers kept for reuse
  std::deque<Done> m_done;           // access units not handed over yet
  std::string m_failure;             // the encoder's first failure
  bool m_stop = false;
  std::thread m_thread;
};
