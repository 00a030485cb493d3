// Reading H.264 Annex B streams: NAL units between start codes, IDR pictures, the
// parameter sets that describe an MP4 track.

#include "common/H264.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Whole NAL header bytes, not types: the low five bits are the type and the two bits above them
// nal_ref_idc. 0x67 & 0x1F is 7, 0x68 gives 8, 0x65 gives 5 and 0x41 gives 1, the numbers the
// expected units carry.
constexpr uint8_t kSps = 0x67, kPps = 0x68, kIdr = 0x65, kSlice = 0x41;

// Nothing is put between the parts, so callers supply the start codes, and zeros ending one part
// run into the start code that opens the next.
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// A unit as the tests expect it: offsets into the stream and the type.
struct Unit {
  // The offset of the start code's first zero, which is the extra zero when the code has four
  // bytes.
  size_t startCode;
  size_t begin;
  // One past the last payload byte; zeros in front of the next start code are left out.
  size_t end;
  // Read from the byte at `begin` even when the unit is empty, so it can be 0 there; -1 when
  // `begin` is the end of the stream.
  int type;
};

TEST(H264NalUnits, SplitAtEveryStartCode) {
  struct Case {
    const char* what;
    Bytes stream;
    std::vector<Unit> units;
  };
  // In the first case bytes 0-3 are the long start code and 6-8 the short one, so the units span
  // 4-6 and 9-11. In the third, zeros fill 5-8 before the 1 at 9: the start code takes 6-9, and
  // the zero at 5 belongs to neither unit.
  const Case cases[] = {
      {"four-byte then three-byte start codes",
       Bytes{0, 0, 0, 1, kSps, 0x42, 0, 0, 1, kIdr, 0x88},
       {{0, 4, 6, 7}, {6, 9, 11, 5}}},
      {"bytes in front of the first start code belong to no unit",
       Bytes{0xAA, 0xBB, 0, 0, 1, kSlice, 0x9A},
       {{2, 5, 7, 1}}},
      {"zeros in front of the next start code end the unit before",
       Bytes{0, 0, 1, kSlice, 0x10, 0, 0, 0, 0, 1, kSlice},
       {{0, 3, 5, 1}, {6, 10, 11, 1}}},
      {"trailing zeros at the end of the stream are no payload",
       Bytes{0, 0, 1, kPps, 0xEE, 0, 0},
       {{0, 3, 5, 8}}},
      {"a start code at the very end makes a unit without a header",
       Bytes{0, 0, 1, kSlice, 0x01, 0, 0, 1},
       {{0, 3, 5, 1}, {5, 8, 8, -1}}},
      {"start codes back to back give an empty unit",
       Bytes{0, 0, 1, 0, 0, 1, kIdr},
       {{0, 3, 3, 0}, {3, 6, 7, 5}}},
      // The zero in front of 00 00 01 is the unit before's header byte, not the first
      // byte of a four-byte start code.
      {"a zero header byte is not taken for a long start code",
       Bytes{0, 0, 1, 0, 0, 0, 1, kSlice},
       {{0, 3, 3, 0}, {4, 7, 8, 1}}},
  };
  for (const Case& c : cases) {
    const std::vector<h264::NalUnit> units = h264::SplitNalUnits(c.stream.data(), c.stream.size());
    // Stops the test on a different count, because the loop below indexes both vectors with the
    // same `i`.
    ASSERT_EQ(units.size(), c.units.size()) << c.what;
    for (size_t i = 0; i < units.size(); ++i) {
      const std::string where = std::string(c.what) + ", unit " + std::to_string(i);
      EXPECT_EQ(units[i].startCode, c.units[i].startCode) << where;
      EXPECT_EQ(units[i].begin, c.units[i].begin) << where;
      EXPECT_EQ(units[i].end, c.units[i].end) << where;
      EXPECT_EQ(units[i].type, c.units[i].type) << where;
    }
  }
}

TEST(H264NalUnits, StreamsWithoutStartCodesHoldNone) {
  // Near misses: too few zeros, a 2 where the 1 should be, or a stream ending before the 1.
  // FindStartCode reports "none" as the stream's size.
  const Bytes cases[] = {{}, {0}, {0, 0}, {0, 1, 0, 1}, {0, 0, 2, 0, 0, 0}, {1, 0, 0}};
  for (const Bytes& b : cases) {
    EXPECT_TRUE(h264::SplitNalUnits(b.data(), b.size()).empty()) << b.size();
    EXPECT_EQ(h264::FindStartCode(b.data(), b.size(), 0), b.size()) << b.size();
  }
}

// The scan tests sixteen positions at a time; a start code at any place of a block, one
// that straddles two, and one in the last bytes are found as a plain scan finds them.
TEST(H264NalUnits, StartCodeFoundAtEveryPlaceOfABlock) {
  // A fixed seed gives the same bytes in each run, so a failure can be repeated.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(seed >> 16);
  };
  auto plainScan = [](const Bytes& b, size_t from) {
    // Written as `i + 3 <= size` because `size - 3` would wrap round for a stream shorter than
    // three bytes.
    for (size_t i = from; i + 3 <= b.size(); ++i) {
      if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) return i;
    }
    return b.size();
  };
  // Sixteen positions of a three-byte code span 18 bytes, so 17, 18 and 19 lie just below, at and
  // just above one full block; 3 holds the code alone.
  for (size_t size : {3u, 17u, 18u, 19u, 40u, 67u}) {
    for (size_t at = 0; at + 3 <= size; ++at) {
      Bytes b(size);
      for (uint8_t& byte : b) byte = static_cast<uint8_t>(next() | 2);  // never 0 or 1
      // Zeros and ones around the code, which must not be taken for one.
      if (at >= 2) b[at - 2] = 0;
      // With the code at 5, byte 3 is 0 and byte 9 is 1, while bytes 4 and 8 keep their filler of
      // 2 or more, so the stream still holds exactly one start code.
      if (at + 4 < size) b[at + 4] = 1;
      b[at] = 0;
      b[at + 1] = 0;
      b[at + 2] = 1;
      // Starting at `at + 1` skips the code's first zero, so that search must run to the end and
      // return the size.
      for (size_t from : {size_t{0}, at, at + 1}) {
        EXPECT_EQ(h264::FindStartCode(b.data(), b.size(), from), plainScan(b, from))
            << "size " << size << ", code at " << at << ", from " << from;
      }
    }
  }
}

TEST(H264NalUnits, IdrPictureOnlyInAnIdrSlice) {
  struct Case {
    const char* what;
    Bytes unit;
    bool idr;
  };
  // Only the low five bits of a header count: 0x25 and 0x65 both give type 5. The same 0x65 inside
  // a slice's payload is no header.
  const Case cases[] = {
      {"key frame", Bytes{0, 0, 0, 1, kSps, 0x42, 0, 0, 0, 1, kPps, 0xCE, 0, 0, 0, 1, kIdr, 0x88},
       true},
      {"IDR slice of another nal_ref_idc", Bytes{0, 0, 1, 0x25, 0x88}, true},
      {"a slice of another picture", Bytes{0, 0, 0, 1, kSlice, 0x9A}, false},
      {"parameter sets alone", Bytes{0, 0, 0, 1, kSps, 0x42, 0, 0, 0, 1, kPps, 0xCE}, false},
      {"type 5 not after a start code", Bytes{0, 0, 0, 1, kSlice, 0x65, 0x65}, false},
      {"a start code that ends the unit", Bytes{0, 0, 0, 1, kSlice, 0x9A, 0, 0, 1}, false},
      {"the picture's first slice decides",
       Bytes{0, 0, 0, 1, kSps, 0x42, 0, 0, 1, kIdr, 0x88, 0, 0, 1, kIdr, 0x89}, true},
      {"an SEI in front of the slices", Bytes{0, 0, 0, 1, 0x06, 5, 0, 0, 1, kSlice, 0x9A}, false},
      {"empty", Bytes{}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(h264::ContainsIdrPicture(c.unit.data(), c.unit.size()), c.idr) << c.what;
  }
}

// The result is the SPS and then the PPS, each behind a four-byte start code, whatever their order
// and start codes in the input; it is empty unless both are found.
TEST(H264ParameterSets, FirstSpsAndPpsWithLongStartCodes) {
  struct Case {
    const char* what;
    Bytes unit;
    Bytes sets;
  };
  // The header and the three fixed bytes (profile, constraint flags, level) come first; the "too
  // short" case below stops one byte before the level.
  const Bytes sps = {kSps, 0x64, 0x00, 0x28, 0xAC};
  const Bytes pps = {kPps, 0xEE, 0x3C, 0x80};
  const Bytes both = Join({{0, 0, 0, 1}, sps, {0, 0, 0, 1}, pps});
  const Case cases[] = {
      {"three-byte start codes, slice after",
       Join({{0, 0, 1}, sps, {0, 0, 1}, pps, {0, 0, 1, kIdr, 0x88}}), both},
      {"PPS first, trailing zeros", Join({{0, 0, 1}, pps, {0, 0}, {0, 0, 1}, sps, {0, 0}}), both},
      {"the first of each counts",
       Join({{0, 0, 0, 1},
             sps,
             {0, 0, 0, 1},
             pps,
             {0, 0, 0, 1, kSps, 0x42, 0, 0x1E, 0, 0, 0, 1, kPps, 0x11}}),
       both},
      {"no PPS", Join({{0, 0, 0, 1}, sps, {0, 0, 0, 1, kIdr, 0x88}}), {}},
      {"no SPS", Join({{0, 0, 0, 1}, pps, {0, 0, 0, 1, kIdr, 0x88}}), {}},
      {"an SPS too short for its fixed bytes",
       Join({{0, 0, 0, 1, kSps, 0x64, 0x00}, {0, 0, 0, 1}, pps}),
       {}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(h264::ParameterSets(c.unit.data(), c.unit.size()), c.sets) << c.what;
  }
}

}  // namespace
