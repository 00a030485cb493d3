#pragma once
// Reading H.264 Annex B streams, as the recorder stores its video and x264 writes it:
// the start codes, the NAL units between them, their types, the sequence and picture
// parameter sets and the test for an IDR picture, and the picture order count of each
// picture from the fields of the parameter sets and slice headers that it depends on.
// Only what the headers say is read; nothing is decoded.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// A frame of a high-rate stream is megabytes of slice data, a zero byte in every few
// hundred: sixteen positions are tested at once where the processor has SSE2 (every
// x86-64 one, and the win32 build asks for it), and the zero bytes are found with
// memchr elsewhere and for the last few bytes.
inline size_t FindStartCode(const uint8_t* data, size_t size, size_t from) {
  size_t i = from;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi8(1);
  for (; i + 18 <= size; i += 16) {
    const auto* at = reinterpret_cast<const __m128i*>(data + i);
    const __m128i first = _mm_cmpeq_epi8(_mm_loadu_si128(at), zero);
    const __m128i second =
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1)), zero);
    const __m128i third =
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 2)), one);
    const int found = _mm_movemask_epi8(_mm_and_si128(_mm_and_si128(first, second), third));
    if (found != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(found)));
  }
#endif
  while (i + 3 <= size) {
    const void* zero = std::memchr(data + i, 0, size - 2 - i);
    if (zero == nullptr) return size;
    i = static_cast<size_t>(static_cast<const uint8_t*>(zero) - data);
    if (data[i + 1] == 0 && data[i + 2] == 1) return i;
    ++i;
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

// Whether an access unit holds a picture (a slice), not only parameter sets or SEI.
inline bool HoldsPicture(const uint8_t* data, size_t size) {
  for (size_t at = FindStartCode(data, size, 0); at < size;) {
    const size_t begin = at + 3;
    if (begin < size && IsSlice(NalTypeOf(data[begin]))) return true;
    at = FindStartCode(data, size, begin);
  }
  return false;
}

// True when the access unit's picture is an IDR picture. The slices of one picture are
// all IDR slices or none, so its first slice decides: called for every frame of an MP4
// export, the walk stops there instead of reading megabytes of slice data.
inline bool ContainsIdrPicture(const uint8_t* data, size_t size) {
  for (size_t at = FindStartCode(data, size, 0); at < size;) {
    const size_t begin = at + 3;
    if (begin < size && IsSlice(NalTypeOf(data[begin]))) {
      return NalTypeOf(data[begin]) == kNalIdrSlice;
    }
    at = FindStartCode(data, size, begin);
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

// Reads the bits of a NAL unit's payload (its RBSP, from the byte after the header):
// the emulation-prevention byte of each 00 00 03 is skipped as it comes. Reading past
// the end gives zeros and makes Failed() true.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

  uint32_t Bit() {
    if (m_bitsLeft == 0 && !NextByte()) return 0;
    --m_bitsLeft;
    return (m_byte >> m_bitsLeft) & 1u;
  }
  // `count` bits, 0 to 32, the first the most significant.
  uint32_t Bits(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 1) | Bit();
    return value;
  }
  // An unsigned exp-Golomb code, ue(v); one of more than 32 bits fails.
  uint32_t Ue() {
    int zeros = 0;
    while (Bit() == 0) {
      if (m_failed || ++zeros > 31) {
        m_failed = true;
        return 0;
      }
    }
    return static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + Bits(zeros));
  }
  // A signed exp-Golomb code, se(v): 1, -1, 2, -2, ... for 1, 2, 3, 4, ...
  int32_t Se() {
    const uint32_t code = Ue();
    const auto magnitude = static_cast<int32_t>((code + 1) / 2);
    return (code & 1u) != 0 ? magnitude : -magnitude;
  }
  bool Failed() const { return m_failed; }

 private:
  bool NextByte() {
    if (m_at < m_size && m_zeros >= 2 && m_data[m_at] == 3) {
      ++m_at;
      m_zeros = 0;
    }
    if (m_at >= m_size) {
      m_failed = true;
      return false;
    }
    m_byte = m_data[m_at++];
    m_zeros = m_byte == 0 ? m_zeros + 1 : 0;
    m_bitsLeft = 8;
    return true;
  }

  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
  uint8_t m_byte = 0;
  int m_bitsLeft = 0;
  int m_zeros = 0;  // zero bytes in a row just read
  bool m_failed = false;
};

// What a sequence parameter set says that the slice headers up to the picture order
// count depend on.
struct SequenceParameterSet {
  uint32_t id = 0;
  int profileIdc = 0;
  int levelIdc = 0;
  bool separateColourPlanes = false;
  // What profiles without these fields imply: 4:2:0, eight bits.
  int chromaFormatIdc = 1;
  int bitDepthLuma = 8;
  int bitDepthChroma = 8;
  int log2MaxFrameNum = 4;
  int pocType = 0;  // 0: counted in each slice header; 2: decode order; 1: by cycles
  int log2MaxPocLsb = 4;
  bool frameMbsOnly = true;
};

// The profiles whose sequence parameter sets carry the chroma format, bit depths and
// scaling lists.
constexpr bool HasChromaFormat(int profileIdc) {
  switch (profileIdc) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135: return true;
    default: return false;
  }
}

// Parses an SPS NAL unit (`nal` from its header byte on). False when it is cut short
// or holds values out of range.
inline bool ParseSps(const uint8_t* nal, size_t size, SequenceParameterSet& sps) {
  if (size < 4) return false;
  BitReader bits(nal + 1, size - 1);
  sps = SequenceParameterSet();
  sps.profileIdc = static_cast<int>(bits.Bits(8));
  bits.Bits(8);  // constraint flags
  sps.levelIdc = static_cast<int>(bits.Bits(8));
  sps.id = bits.Ue();
  if (HasChromaFormat(sps.profileIdc)) {
    const uint32_t chromaFormat = bits.Ue();
    if (chromaFormat > 3) return false;
    if (chromaFormat == 3) sps.separateColourPlanes = bits.Bit() != 0;
    const uint32_t lumaDepthOver8 = bits.Ue();
    const uint32_t chromaDepthOver8 = bits.Ue();
    if (lumaDepthOver8 > 6 || chromaDepthOver8 > 6) return false;
    sps.chromaFormatIdc = static_cast<int>(chromaFormat);
    sps.bitDepthLuma = 8 + static_cast<int>(lumaDepthOver8);
    sps.bitDepthChroma = 8 + static_cast<int>(chromaDepthOver8);
    bits.Bit();             // transform bypass
    if (bits.Bit() != 0) {  // scaling matrices
      const int lists = chromaFormat == 3 ? 12 : 8;
      for (int i = 0; i < lists && !bits.Failed(); ++i) {
        if (bits.Bit() == 0) continue;
        const int entries = i < 6 ? 16 : 64;
        int32_t last = 8, next = 8;
        for (int j = 0; j < entries && !bits.Failed(); ++j) {
          if (next != 0) next = (last + bits.Se() + 256) % 256;
          if (next != 0) last = next;
        }
      }
    }
  }
  const uint32_t frameNumBits = bits.Ue() + 4;
  sps.pocType = static_cast<int>(bits.Ue());
  uint32_t pocLsbBits = 4;
  if (sps.pocType == 0) {
    pocLsbBits = bits.Ue() + 4;
  } else if (sps.pocType == 1) {
    bits.Bit();  // delta_pic_order_always_zero_flag
    bits.Se();
    bits.Se();
    const uint32_t cycle = bits.Ue();
    if (cycle > 255) return false;
    for (uint32_t i = 0; i < cycle; ++i) bits.Se();
  }
  bits.Ue();   // max_num_ref_frames
  bits.Bit();  // gaps_in_frame_num_value_allowed_flag
  bits.Ue();   // width in macroblocks
  bits.Ue();   // height in map units
  sps.frameMbsOnly = bits.Bit() != 0;
  if (bits.Failed() || sps.id > 31 || sps.pocType > 2 || frameNumBits > 16 || pocLsbBits > 16) {
    return false;
  }
  sps.log2MaxFrameNum = static_cast<int>(frameNumBits);
  sps.log2MaxPocLsb = static_cast<int>(pocLsbBits);
  return true;
}

// The picture order counts of a stream, access unit by access unit in decode order,
// from the parameter sets it has seen and each picture's first slice header. An IDR
// picture starts the count again. Frames only: a field-coded stream is counted in
// decode order.
class PictureOrder {
 public:
  struct Picture {
    bool found = false;  // the unit holds a slice whose header could be read
    bool idr = false;
    int64_t count = 0;  // the picture order count, or the decode order when not found
  };

  Picture Read(const uint8_t* data, size_t size) {
    Picture picture;
    for (const NalUnit& unit : SplitNalUnits(data, size)) {
      if (unit.size() == 0) continue;
      const uint8_t* nal = data + unit.begin;
      if (unit.type == kNalSps) {
        SequenceParameterSet sps;
        if (ParseSps(nal, unit.size(), sps)) m_sps[sps.id] = Known(sps);
      } else if (unit.type == kNalPps) {
        BitReader bits(nal + 1, unit.size() - 1);
        const uint32_t ppsId = bits.Ue();
        const uint32_t spsId = bits.Ue();
        if (!bits.Failed() && ppsId < m_ppsSps.size() && spsId < m_sps.size()) {
          m_ppsSps[ppsId] = static_cast<int>(spsId);
        }
      } else if (IsSlice(unit.type) && !picture.found) {
        picture = ReadSlice(nal, unit.size(), unit.type == kNalIdrSlice);
      }
    }
    if (!picture.found) picture.count = m_decoded;
    ++m_decoded;
    return picture;
  }

 private:
  struct Known {
    Known() = default;
    explicit Known(const SequenceParameterSet& s) : sps(s), valid(true) {}
    SequenceParameterSet sps;
    bool valid = false;
  };

  Picture ReadSlice(const uint8_t* nal, size_t size, bool idr) {
    Picture picture;
    BitReader bits(nal + 1, size - 1);
    const bool reference = (nal[0] & 0x60) != 0;
    bits.Ue();  // first_mb_in_slice
    bits.Ue();  // slice_type
    const uint32_t ppsId = bits.Ue();
    if (bits.Failed() || ppsId >= m_ppsSps.size() || m_ppsSps[ppsId] < 0) return picture;
    const Known& known = m_sps[static_cast<size_t>(m_ppsSps[ppsId])];
    if (!known.valid) return picture;
    const SequenceParameterSet& sps = known.sps;
    if (sps.separateColourPlanes) bits.Bits(2);
    bits.Bits(sps.log2MaxFrameNum);                            // frame_num
    if (!sps.frameMbsOnly && bits.Bit() != 0) return picture;  // a field
    if (idr) bits.Ue();                                        // idr_pic_id
    if (idr) {
      m_prevMsb = 0;
      m_prevLsb = 0;
      m_idrDecoded = m_decoded;
    }
    picture.idr = idr;
    if (sps.pocType != 0) {
      // Type 2 (and type 1 as far as reordering goes here): the decode order.
      picture.found = !bits.Failed();
      picture.count = m_decoded - m_idrDecoded;
      return picture;
    }
    const auto lsb = static_cast<int64_t>(bits.Bits(sps.log2MaxPocLsb));
    if (bits.Failed()) return picture;
    const int64_t maxLsb = int64_t{1} << sps.log2MaxPocLsb;
    int64_t msb = m_prevMsb;
    if (lsb < m_prevLsb && m_prevLsb - lsb >= maxLsb / 2) {
      msb += maxLsb;
    } else if (lsb > m_prevLsb && lsb - m_prevLsb > maxLsb / 2) {
      msb -= maxLsb;
    }
    if (reference) {
      m_prevMsb = msb;
      m_prevLsb = lsb;
    }
    picture.found = true;
    picture.count = msb + lsb;
    return picture;
  }

  std::array<Known, 32> m_sps{};
  std::array<int, 256> m_ppsSps = [] {
    std::array<int, 256> none{};
    none.fill(-1);
    return none;
  }();
  int64_t m_prevMsb = 0;
  int64_t m_prevLsb = 0;
  int64_t m_decoded = 0;     // access units read
  int64_t m_idrDecoded = 0;  // m_decoded at the last IDR picture
};

// True when the stream whose first access unit (with its SPS) is `data` may show its
// pictures in another order than it decodes them: its SPS counts the picture order in
// the slice headers and its profile allows B slices (Baseline does not).
inline bool MayReorder(const uint8_t* data, size_t size) {
  for (const NalUnit& unit : SplitNalUnits(data, size)) {
    if (unit.size() == 0 || unit.type != kNalSps) continue;
    SequenceParameterSet sps;
    return ParseSps(data + unit.begin, unit.size(), sps) && sps.pocType == 0 &&
           sps.profileIdc != 66;
  }
  return false;
}

}  // namespace h264
