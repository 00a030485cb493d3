// The picture order count read from H.264 headers: the exp-Golomb bits under the
// emulation-prevention bytes, the SPS fields it depends on, and the count picture by
// picture in decode order, over headers composed bit by bit.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/H264.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Composes a NAL unit bit by bit; Nal() adds the header byte and the stop bit and puts
// an emulation-prevention byte wherever the payload would show 00 00 0x (x <= 3).
class BitWriter {
 public:
  BitWriter& U(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) m_bits.push_back(((value >> i) & 1u) != 0);
    return *this;
  }
  BitWriter& Ue(uint32_t value) {
    const uint64_t code = uint64_t{value} + 1;
    int length = 0;
    while ((code >> length) > 1) ++length;
    U(0, length);
    return U(static_cast<uint32_t>(code), length + 1);
  }
  BitWriter& Se(int32_t value) {
    return Ue(value > 0 ? static_cast<uint32_t>(2 * value - 1) : static_cast<uint32_t>(-2 * value));
  }
  Bytes Nal(uint8_t header) const {
    std::vector<bool> bits = m_bits;
    bits.push_back(true);
    while (bits.size() % 8 != 0) bits.push_back(false);
    Bytes out{0, 0, 0, 1, header};
    int zeros = 0;
    for (size_t i = 0; i < bits.size(); i += 8) {
      uint8_t byte = 0;
      for (size_t j = 0; j < 8; ++j) byte = static_cast<uint8_t>((byte << 1) | bits[i + j]);
      if (zeros >= 2 && byte <= 3) {
        out.push_back(3);
        zeros = 0;
      }
      out.push_back(byte);
      zeros = byte == 0 ? zeros + 1 : 0;
    }
    return out;
  }

 private:
  std::vector<bool> m_bits;
};

TEST(H264Bits, ExpGolombUnderEmulationPrevention) {
  // ue 0, 1, 2, 7, 255; se 1, -1, 3, -3; then 24 zero bits (which take a 03 byte) and a
  // 5-bit 0b10110.
  BitWriter w;
  w.Ue(0).Ue(1).Ue(2).Ue(7).Ue(255).Se(1).Se(-1).Se(3).Se(-3).U(0, 24).U(0x16, 5);
  const Bytes nal = w.Nal(0x06);
  bool prevention = false;
  for (size_t i = 7; i < nal.size(); ++i) {
    if (nal[i - 2] == 0 && nal[i - 1] == 0 && nal[i] == 3) prevention = true;
  }
  ASSERT_TRUE(prevention) << "the stream needs an emulation-prevention byte";
  h264::BitReader r(nal.data() + 5, nal.size() - 5);
  for (uint32_t expected : {0u, 1u, 2u, 7u, 255u}) EXPECT_EQ(r.Ue(), expected);
  for (int32_t expected : {1, -1, 3, -3}) EXPECT_EQ(r.Se(), expected);
  EXPECT_EQ(r.Bits(24), 0u);
  EXPECT_EQ(r.Bits(5), 0x16u);
  EXPECT_FALSE(r.Failed());
  r.Bits(16);  // past the end
  EXPECT_TRUE(r.Failed());
}

// An SPS with `pocType` (4-bit frame_num and picture order count LSB), for `profile`:
// High carries the chroma format and a scaling list, which the reader must step over.
Bytes Sps(int profile, uint32_t pocType) {
  BitWriter w;
  w.U(static_cast<uint32_t>(profile), 8).U(0, 8).U(30, 8).Ue(0);
  if (profile == 100) {
    w.Ue(1).Ue(0).Ue(0).U(0, 1).U(1, 1);  // 4:2:0, 8 bits, scaling matrices present
    w.U(1, 1);                            // the first list present
    for (int j = 0; j < 16; ++j) w.Se(j == 0 ? 5 : 0);
    w.U(0, 7);  // the other seven absent
  }
  w.Ue(0).Ue(pocType);
  if (pocType == 0) w.Ue(0);
  w.Ue(1).U(0, 1).Ue(19).Ue(14).U(1, 1);  // one reference, 320x240, frames only
  return w.Nal(0x67);
}

Bytes Pps() { return BitWriter().Ue(0).Ue(0).U(0, 1).U(0, 1).Nal(0x68); }

// One picture's slice: IDR or not, reference or not, with its LSB (POC type 0).
Bytes Slice(bool idr, bool reference, uint32_t lsb, uint32_t frameNum, bool withLsb = true) {
  BitWriter w;
  w.Ue(0).Ue(idr ? 7 : 6).Ue(0).U(frameNum, 4);
  if (idr) w.Ue(0);
  if (withLsb) w.U(lsb, 4);
  return w.Nal(static_cast<uint8_t>((reference ? 0x60 : 0x00) | (idr ? 5 : 1)));
}

Bytes Unit(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(H264Sps, FieldsThePictureOrderDependsOn) {
  for (int profile : {66, 77, 100}) {
    for (uint32_t pocType : {0u, 2u}) {
      const Bytes nal = Sps(profile, pocType);
      h264::SequenceParameterSet sps;
      ASSERT_TRUE(h264::ParseSps(nal.data() + 4, nal.size() - 4, sps)) << profile;
      EXPECT_EQ(sps.profileIdc, profile);
      EXPECT_EQ(sps.levelIdc, 30);
      EXPECT_EQ(sps.pocType, static_cast<int>(pocType));
      EXPECT_EQ(sps.log2MaxFrameNum, 4);
      EXPECT_TRUE(sps.frameMbsOnly) << profile;
      const Bytes first = Unit({nal, Pps(), Slice(true, true, 0, 0, pocType == 0)});
      EXPECT_EQ(h264::MayReorder(first.data(), first.size()), pocType == 0 && profile != 66)
          << profile << " " << pocType;
    }
  }
  const Bytes cut = Sps(100, 0);
  h264::SequenceParameterSet sps;
  EXPECT_FALSE(h264::ParseSps(cut.data() + 4, 8, sps)) << "cut inside the scaling list";
}

TEST(H264PictureOrder, CountsInDecodeOrder) {
  struct Picture {
    bool idr;
    bool reference;
    uint32_t lsb;
    int64_t count;
  };
  struct Case {
    const char* what;
    std::vector<Picture> pictures;
  };
  const Case cases[] = {
      {"I P B B as x264 writes them",
       {{true, true, 0, 0}, {false, true, 6, 6}, {false, false, 2, 2}, {false, false, 4, 4}}},
      // The LSB wraps at 16: the count goes on past it, and back below it; a jump of
      // less than half the range back stays in the same range.
      {"wrapping LSB",
       {{true, true, 0, 0},
        {false, true, 8, 8},
        {false, true, 14, 14},
        {false, true, 2, 18},
        {false, false, 0, 16},
        {false, true, 10, 26},
        {false, true, 3, 19},
        {false, true, 9, 25}}},
      // A non-reference picture's LSB is not the one the next count is taken from.
      {"non-reference pictures",
       {{true, true, 0, 0}, {false, true, 6, 6}, {false, false, 14, 14}, {false, true, 4, 4}}},
      {"an IDR picture starts again",
       {{true, true, 0, 0}, {false, true, 6, 6}, {true, true, 0, 0}, {false, true, 2, 2}}},
  };
  for (const Case& c : cases) {
    h264::PictureOrder order;
    uint32_t frameNum = 0;
    for (size_t i = 0; i < c.pictures.size(); ++i) {
      const Picture& p = c.pictures[i];
      const Bytes slice = Slice(p.idr, p.reference, p.lsb, frameNum++ % 16);
      const Bytes unit = p.idr ? Unit({Sps(77, 0), Pps(), slice}) : slice;
      const h264::PictureOrder::Picture read = order.Read(unit.data(), unit.size());
      EXPECT_TRUE(read.found) << c.what << ", picture " << i;
      EXPECT_EQ(read.idr, p.idr) << c.what << ", picture " << i;
      EXPECT_EQ(read.count, p.count) << c.what << ", picture " << i;
    }
  }
}

TEST(H264PictureOrder, WithoutCountsTheDecodeOrder) {
  h264::PictureOrder order;
  // POC type 2: no LSB in the slice headers.
  const Bytes idr = Unit({Sps(77, 2), Pps(), Slice(true, true, 0, 0, false)});
  EXPECT_EQ(order.Read(idr.data(), idr.size()).count, 0);
  const Bytes p = Slice(false, true, 0, 1, false);
  EXPECT_EQ(order.Read(p.data(), p.size()).count, 1);
  // A slice naming a PPS never seen, and a unit without a slice, are not found.
  const Bytes unknownPps = BitWriter().Ue(0).Ue(6).Ue(9).U(2, 4).Nal(0x41);
  const h264::PictureOrder::Picture unknown = order.Read(unknownPps.data(), unknownPps.size());
  EXPECT_FALSE(unknown.found);
  const Bytes sei = BitWriter().U(5, 8).Nal(0x06);
  EXPECT_FALSE(order.Read(sei.data(), sei.size()).found);
}

}  // namespace
