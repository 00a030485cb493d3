#include "ruvlib/H264AccessUnits.h"

#include "common/H264.h"

namespace card {
namespace {

// first_mb_in_slice is the slice header's first ue(v); it is 0 exactly when its first bit is 1.
bool StartsPicture(const uint8_t* data, size_t size, const h264::NalUnit& nal) {
  return nal.begin + 1 < size && (data[nal.begin + 1] & 0x80) != 0;
}

}  // namespace

std::vector<AccessUnit> SplitAccessUnits(const uint8_t* data, size_t size) {
  std::vector<AccessUnit> units;
  bool currentHasSlice = false;
  for (const h264::NalUnit& nal : h264::SplitNalUnits(data, size)) {
    if (nal.type < 0) continue;  // a start code that ends the stream begins no unit
    const int type = nal.type;
    bool startsUnit = units.empty();
    if (!startsUnit && currentHasSlice) {
      const bool prefix = type == h264::kNalAud || type == h264::kNalSps || type == h264::kNalPps ||
                          type == h264::kNalSei;
      startsUnit = prefix || (h264::IsSlice(type) && StartsPicture(data, size, nal));
    }
    if (startsUnit) {
      const size_t offset = units.empty() ? 0 : nal.startCode;
      if (!units.empty()) units.back().length = offset - units.back().offset;
      units.push_back(AccessUnit{offset, 0, type == h264::kNalSps});
      currentHasSlice = false;
    }
    if (h264::IsSlice(type)) currentHasSlice = true;
  }
  if (!units.empty()) units.back().length = size - units.back().offset;
  return units;
}

}  // namespace card
