#pragma once
// A caller of RUV_Read_Frame: the five outputs of one call and the caller's frame
// buffer, declared once for every test that reads frames.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "device/RuvApi.h"

namespace testsupport {

// The outputs of one RUV_Read_Frame call.
struct FrameOutputs {
  uint8_t channel = 0;
  uint8_t kind = 0;
  uint8_t flag = 0;
  int32_t size = 0;
  uint32_t value = 0;
};

struct FrameReader : FrameOutputs {
  explicit FrameReader(size_t bufferBytes = ruv::kFrameBufferBytes, uint8_t fill = 0)
      : buffer(bufferBytes, fill) {}

  // Calls `readFrame` (an entry point bound to its handle, or CRuvLib::ReadFrame) with
  // these outputs and the buffer; returns its result. Outputs the library does not
  // write keep their values.
  template <typename ReadFrame>
  int32_t Read(ReadFrame&& readFrame) {
    return readFrame(&channel, &kind, &flag, &size, buffer.data(), &value);
  }
  // Back to zero outputs, for a call whose outputs must show what it wrote.
  void ClearOutputs() { static_cast<FrameOutputs&>(*this) = FrameOutputs(); }
  // The delivered payload: the first `size` bytes of the buffer, at most all of it.
  std::vector<uint8_t> Payload() const {
    if (size <= 0) return {};
    return std::vector<uint8_t>(buffer.begin(),
                                buffer.begin() + std::min<size_t>(size, buffer.size()));
  }

  std::vector<uint8_t> buffer;
};

}  // namespace testsupport
