#pragma once
// The combined picture into H.264: OpenH264's encoder, one access unit (Annex B) per
// picture, a key frame with its SPS and PPS each second.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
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
