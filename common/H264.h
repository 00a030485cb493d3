#pragma once
// Reading H.264 Annex B streams, as the recorder stores its video and x264 writes it:
// the start codes, the NAL units between them, their types, the sequence and picture
// parameter sets and the test for an IDR picture. Only what the headers say is read;
// nothing is decoded.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace h264 {

// The NAL unit types the tools look at (the low five bits of the NAL header byte).
enum NalType : int {
  kNalSlice = 1,
  kNalIdrSlice = 5,
  kNalSei = 6,
  kNalSps = 7,
  kNalPps = 8,
  kNalAud = 9,
};

// The header byte of a sequence parameter set as the recorder and x264 write it:
// nal_ref_idc 3, type 7.
constexpr uint8_t kSpsHeaderByte = 0x67;

constexpr int NalTypeOf(uint8_t header) { return header & 0x1F; }

constexpr bool IsSlice(int type) { return type == kNalSlice || type == kNalIdrSlice; }

// True when `data` begins with a four-byte start code 00 00 00 01, as every frame of the
// recorder's video does: a camera's file starts only at such a frame.
inline bool BeginsWithFourByteStartCode(const uint8_t* data, size_t size) {
  return size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1;
}

// The position of the next three-byte start code 00 00 01 at or after `from`, or `size`.
inline size_t FindStartCode(const uint8_t* data, size_t size, size_t from) {
  for (size_t i = from; i + 3 <= size; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i;
  }
  return size;
}

// One NAL unit of a stream, by its offsets into it.
struct NalUnit {
  // Its start code's first byte: the zero in front of 00 00 01 is taken as the first
  // byte of a four-byte start code, unless it is the header byte of the unit before.
  size_t startCode = 0;
  size_t begin = 0;  // the NAL header byte, right after the start code
  // One past its last byte: zeros in front of the next start code (the fourth byte of
  // a long start code, trailing zeros) belong to no unit.
  size_t end = 0;
  int type = -1;  // NalTypeOf its header byte; -1 when the stream ends at the start code

  size_t size() const { return end - begin; }
};

// Every start code of the stream makes one unit, in order, also one with no bytes (a
// start code at the very end, or one right after another); bytes in front of the first
// start code belong to none.
inline std::vector<NalUnit> SplitNalUnits(const uint8_t* data, size_t size) {
  std::vector<NalUnit> units;
  size_t at = FindStartCode(data, size, 0);
  while (at < size) {
    NalUnit unit;
    unit.startCode = at;
    if (at > 0 && data[at - 1] == 0 && (units.empty() || at - 1 > units.back().begin)) {
      unit.startCode = at - 1;
    }
    unit.begin = at + 3;
    if (unit.begin < size) unit.type = NalTypeOf(data[unit.begin]);
    const size_t next = FindStartCode(data, size, unit.begin);
    unit.end = next;
    while (unit.end > unit.begin && data[unit.end - 1] == 0) --unit.end;
    units.push_back(unit);
    at = next;
  }
  return units;
}

// True when the access unit holds a slice of an IDR picture.
inline bool ContainsIdrPicture(const uint8_t* data, size_t size) {
  for (const NalUnit& unit : SplitNalUnits(data, size)) {
    if (unit.size() > 0 && unit.type == kNalIdrSlice) return true;
  }
  return false;
}

// The first sequence parameter set and the first picture parameter set of the stream,
// each with a four-byte start code: "00 00 00 01 SPS 00 00 00 01 PPS", the form FFmpeg
// takes to describe a track. Empty when either is missing or the SPS is shorter than
// its fixed four bytes (header, profile, constraints, level).
inline std::vector<uint8_t> ParameterSets(const uint8_t* data, size_t size) {
  const NalUnit* sps = nullptr;
  const NalUnit* pps = nullptr;
  const std::vector<NalUnit> units = SplitNalUnits(data, size);
  for (const NalUnit& unit : units) {
    if (unit.size() == 0) continue;
    if (unit.type == kNalSps && sps == nullptr) sps = &unit;
    if (unit.type == kNalPps && pps == nullptr) pps = &unit;
  }
  std::vector<uint8_t> sets;
  if (sps == nullptr || pps == nullptr || sps->size() < 4) return sets;
  for (const NalUnit* unit : {sps, pps}) {
    sets.insert(sets.end(), {0, 0, 0, 1});
    sets.insert(sets.end(), data + unit->begin, data + unit->end);
  }
  return sets;
}

}  // namespace h264
