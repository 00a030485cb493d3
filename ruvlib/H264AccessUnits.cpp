#include "ruvlib/H264AccessUnits.h"

namespace card {
namespace {

enum NalType : uint8_t {
  kNalSlice = 1,
  kNalIdrSlice = 5,
  kNalSei = 6,
  kNalSps = 7,
  kNalPps = 8,
  kNalAud = 9,
};

struct NalUnit {
  size_t start = 0;   // first byte of its start code (the leading zero of a 4-byte one)
  size_t header = 0;  // the NAL header byte
};

std::vector<NalUnit> FindNalUnits(const uint8_t* data, size_t size) {
  std::vector<NalUnit> units;
  size_t i = 0;
  while (size >= 3 && i + 3 < size) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      size_t start = (i > 0 && data[i - 1] == 0) ? i - 1 : i;
      // Never reach back into the unit found before.
      if (!units.empty() && start < units.back().header + 1) start = i;
      units.push_back(NalUnit{start, i + 3});
      i += 3;
    } else {
      ++i;
    }
  }
  return units;
}

bool IsSlice(uint8_t type) { return type == kNalSlice || type == kNalIdrSlice; }

// first_mb_in_slice is the slice header's first ue(v); it is 0 exactly when its first bit is 1.
bool StartsPicture(const uint8_t* data, size_t size, const NalUnit& nal) {
  return nal.header + 1 < size && (data[nal.header + 1] & 0x80) != 0;
}

}  // namespace

std::vector<AccessUnit> SplitAccessUnits(const uint8_t* data, size_t size) {
  std::vector<AccessUnit> units;
  const std::vector<NalUnit> nals = FindNalUnits(data, size);
  if (nals.empty()) return units;

  bool currentHasSlice = false;
  for (size_t n = 0; n < nals.size(); ++n) {
    const uint8_t type = data[nals[n].header] & 0x1f;
    bool startsUnit = n == 0;
    if (!startsUnit && currentHasSlice) {
      const bool prefix = type == kNalAud || type == kNalSps || type == kNalPps || type == kNalSei;
      startsUnit = prefix || (IsSlice(type) && StartsPicture(data, size, nals[n]));
    }
    if (startsUnit) {
      const size_t offset = units.empty() ? 0 : nals[n].start;
      if (!units.empty()) units.back().length = offset - units.back().offset;
      units.push_back(AccessUnit{offset, 0, type == kNalSps});
      currentHasSlice = false;
    }
    if (IsSlice(type)) currentHasSlice = true;
  }
  units.back().length = size - units.back().offset;
  return units;
}

}  // namespace card
