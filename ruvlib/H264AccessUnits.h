#pragma once
// Splits an H.264 Annex B byte stream into access units (one per picture), the way
// the recorder stores video: one frame per access unit, start codes included.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace card {

struct AccessUnit {
  size_t offset = 0;  // into the stream; the units cover it gap-free, in order
  size_t length = 0;
  bool startsWithSps = false;  // its first NAL unit is a sequence parameter set
};

// A new unit starts at an AUD, SPS, PPS or SEI that follows a slice of the current
// unit, or at a slice with first_mb_in_slice 0 when the current unit already has a
// slice. Bytes before the first start code stay with the first unit. Empty when the
// stream holds no start code.
std::vector<AccessUnit> SplitAccessUnits(const uint8_t* data, size_t size);

}  // namespace card
