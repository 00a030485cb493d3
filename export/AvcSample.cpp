/*
 * Rewrites start-code H.264 into the length-prefixed form of MP4 samples and builds the matching
 * decoder configuration record. Both paths write their lengths through AppendBigEndian, and the
 * record announces the four-byte lengths that AppendLengthPrefixed puts before each unit, so the
 * two must change together.
 */
#include "export/AvcSample.h"

#include "common/H264.h"

namespace {

// Most significant byte first: 0x1234 in 2 bytes gives 12 34. Higher bytes that do not fit are
// dropped, so callers check the range.
void AppendBigEndian(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
    out.push_back(static_cast<uint8_t>(value >> shift));
  }
}

// The profiles whose record carries no chroma format or bit depths: Baseline, Main,
// Extended.
bool HasShortRecord(int profileIdc) {
  return profileIdc == 66 || profileIdc == 77 || profileIdc == 88;
}

}  // namespace

void AppendLengthPrefixed(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  size_t at = h264::FindStartCode(data, size, 0);
  while (at < size) {
    // For 00 00 01 65 AA 00 00 00 01, the unit begins at 3 and the next code is found at 6. The
    // trim moves the end to 5, giving 00 00 00 02 65 AA.
    const size_t begin = at + 3;
    const size_t next = h264::FindStartCode(data, size, begin);
    size_t end = next;
    while (end > begin && data[end - 1] == 0) --end;
    if (end > begin) {
      // Inserted, not resized into: the unit's bytes are written once, never zeroed first.
      AppendBigEndian(out, end - begin, 4);
      out.insert(out.end(), data + begin, data + end);
    }
    at = next;
  }
}

std::vector<uint8_t> AvcConfigurationRecord(const std::vector<uint8_t>& parameterSets) {
  const std::vector<h264::NalUnit> units =
      h264::SplitNalUnits(parameterSets.data(), parameterSets.size());
  std::vector<uint8_t> record;
  // Four SPS bytes are needed because sps[1] to sps[3] are copied below; 0xFFFF is the most a
  // two-byte length can hold.
  if (units.size() != 2 || units[0].type != h264::kNalSps || units[1].type != h264::kNalPps ||
      units[0].size() < 4 || units[1].size() == 0 || units[0].size() > 0xFFFF ||
      units[1].size() > 0xFFFF) {
    return record;
  }
  const uint8_t* sps = parameterSets.data() + units[0].begin;
  const uint8_t* pps = parameterSets.data() + units[1].begin;
  h264::SequenceParameterSet parsed;
  const bool shortRecord = HasShortRecord(sps[1]);
  // Only the longer record uses parsed values, so an SPS of a short-record profile is never parsed
  // here.
  if (!shortRecord && !h264::ParseSps(sps, units[0].size(), parsed)) return record;
  record = {1,    sps[1], sps[2], sps[3],
            0xFF,   // four-byte lengths
            0xE1};  // one SPS
  AppendBigEndian(record, units[0].size(), 2);
  record.insert(record.end(), sps, sps + units[0].size());
  record.push_back(1);  // one PPS
  AppendBigEndian(record, units[1].size(), 2);
  record.insert(record.end(), pps, pps + units[1].size());
  if (!shortRecord) {
    // The upper bits are filled with ones: chroma format 1 gives 0xFD, and a bit depth of 10 gives
    // 0xFA.
    record.push_back(static_cast<uint8_t>(0xFC | parsed.chromaFormatIdc));
    record.push_back(static_cast<uint8_t>(0xF8 | (parsed.bitDepthLuma - 8)));
    record.push_back(static_cast<uint8_t>(0xF8 | (parsed.bitDepthChroma - 8)));
    record.push_back(0);  // no SPS extensions
  }
  return record;
}
