// Splitting H.264 Annex B streams into one access unit per frame.

#include "ruvlib/H264AccessUnits.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/Files.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One NAL unit with a 4-byte (or 3-byte) start code; `first` is the byte after the
// NAL header (its top bit set means first_mb_in_slice 0 for a slice).
Bytes Nal(uint8_t header, uint8_t first = 0x88, bool shortStartCode = false) {
  // A unit has 7 bytes with the long start code and 6 with the short one; the length checks below
  // rely on the 7.
  Bytes b = shortStartCode ? Bytes{0, 0, 1} : Bytes{0, 0, 0, 1};
  b.push_back(header);
  b.push_back(first);
  // A last byte other than zero keeps the unit from adding a zero to the start code that follows
  // it.
  b.push_back(0x11);
  return b;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The low five bits of a header give the NAL type: 0x67 is 7 (sequence parameters), 0x68 is 8
// (picture parameters), 0x65 is 5 (key frame slice), 0x41 is 1 (other slice), 0x06 is 6 (SEI) and
// 0x09 is 9 (delimiter).
constexpr uint8_t kSps = 0x67, kPps = 0x68, kIdr = 0x65, kSlice = 0x41, kSei = 0x06, kAud = 0x09;

struct Case {
  const char* what;
  Bytes stream;
  std::vector<size_t> nalsPerUnit;  // every NAL here is 7 bytes (4-byte start code)
  // Expected startsWithSps of each unit. It looks at the first NAL only: with a delimiter in
  // front, a unit that contains an SPS still gives false.
  std::vector<bool> sps;
};

TEST(H264AccessUnits, GroupsNalUnitsIntoPictures) {
  // A slice whose byte after the header has its top bit clear (0x40, 0x20, 0x7f) continues the
  // current picture. The default 0x88 has it set and opens a new one.
  const Case cases[] = {
      {"key frame then two slices",
       Join({Nal(kSps), Nal(kPps), Nal(kIdr), Nal(kSlice), Nal(kSlice)}),
       {3, 1, 1},
       {true, false, false}},
      {"delimiters start units",
       Join({Nal(kAud), Nal(kSps), Nal(kPps), Nal(kIdr), Nal(kAud), Nal(kSlice)}),
       {4, 2},
       {false, false}},
      {"later slices of one picture stay together",
       Join({Nal(kIdr), Nal(kIdr, 0x40), Nal(kIdr, 0x20), Nal(kSlice), Nal(kSlice, 0x7f)}),
       {3, 2},
       {false, false}},
      {"SEI after a slice starts the next unit",
       Join({Nal(kSlice), Nal(kSei), Nal(kSlice), Nal(kSei)}),
       {1, 2, 1},
       {false, false, false}},
      {"parameter sets repeated before each key frame",
       Join({Nal(kSps), Nal(kPps), Nal(kIdr), Nal(kSps), Nal(kPps), Nal(kIdr)}),
       {3, 3},
       {true, true}},
      {"parameter sets before any slice stay with it",
       Join({Nal(kSps), Nal(kSps), Nal(kPps), Nal(kIdr)}),
       {4},
       {true}},
      {"one lone slice", Nal(kSlice), {1}, {false}},
  };
  for (const Case& c : cases) {
    const auto units = card::SplitAccessUnits(c.stream.data(), c.stream.size());
    // Stops here on a wrong count, because the loop indexes the expected values by unit.
    ASSERT_EQ(units.size(), c.nalsPerUnit.size()) << c.what;
    // Adds up the lengths, so each unit must begin where the one before ended, and the sum must
    // equal the stream's length.
    size_t offset = 0;
    for (size_t i = 0; i < units.size(); ++i) {
      EXPECT_EQ(units[i].offset, offset) << c.what << ", unit " << i;
      EXPECT_EQ(units[i].length, 7 * c.nalsPerUnit[i]) << c.what << ", unit " << i;
      EXPECT_EQ(units[i].startsWithSps, c.sps[i]) << c.what << ", unit " << i;
      offset += units[i].length;
    }
    EXPECT_EQ(offset, c.stream.size()) << c.what;
  }
}

TEST(H264AccessUnits, KeepsEveryByteOfTheStream) {
  // Three-byte start codes, a leading zero run, bytes before the first start code and
  // a start code at the very end: the units still cover the stream without a gap.
  const Bytes stream = Join({Bytes{0xAA, 0xBB}, Nal(kSps, 0x42, true), Nal(kIdr, 0x88, true),
                             Bytes{0, 0}, Nal(kSlice), Nal(kSlice, 0x88, true), Bytes{0, 0, 1}});
  const auto units = card::SplitAccessUnits(stream.data(), stream.size());
  // The stream has 32 bytes. The first unit takes 16: the two stray bytes, SPS, IDR and the zero
  // run. The next slice takes 7, and the last unit the remaining 9, including the bare start code.
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(units[0].offset, 0u);
  EXPECT_TRUE(units[0].startsWithSps);
  // The zero before 00 00 01 belongs to the next unit's 4-byte start code.
  EXPECT_EQ(stream[units[1].offset], 0);
  EXPECT_EQ(Bytes(stream.begin() + units[1].offset, stream.begin() + units[1].offset + 5),
            (Bytes{0, 0, 0, 1, kSlice}));
  EXPECT_EQ(units[2].offset + units[2].length, stream.size());
  for (size_t i = 1; i < units.size(); ++i)
    EXPECT_EQ(units[i].offset, units[i - 1].offset + units[i - 1].length);
}

TEST(H264AccessUnits, StreamsWithoutStartCodesGiveNothing) {
  // A start code with nothing behind it holds no NAL unit, and 00 00 02 is no start code. The
  // first case has length 0 and possibly a null pointer.
  const Bytes cases[] = {{}, {0}, {0, 0}, {0, 0, 1}, {1, 2, 3, 4, 5, 6}, {0, 0, 2, 0, 0, 0}};
  for (const Bytes& b : cases)
    EXPECT_TRUE(card::SplitAccessUnits(b.data(), b.size()).empty()) << b.size();
}

TEST(H264AccessUnits, RealEncoderOutputSplitsIntoOneUnitPerFrame) {
  struct Media {
    const char* file;
    size_t frames;
    size_t keyFrames;
  };
  for (const Media& m : {Media{"front.h264", 60, 4}, Media{"rear.h264", 40, 4}}) {
    const Bytes stream =
        testsupport::ReadBytes(std::filesystem::path(KOLVEX_TESTDATA_DIR) / "media" / m.file);
    // Stops at a missing or unreadable sample, which would otherwise show up as a puzzling wrong
    // frame count.
    ASSERT_FALSE(stream.empty()) << m.file;
    const auto units = card::SplitAccessUnits(stream.data(), stream.size());
    EXPECT_EQ(units.size(), m.frames) << m.file;
    size_t keys = 0, offset = 0;
    for (const auto& u : units) {
      EXPECT_EQ(u.offset, offset);
      offset += u.length;
      // The checks below read the four start code bytes and the header after them, so a shorter
      // unit must stop the test here.
      ASSERT_GE(u.length, 5u);
      EXPECT_EQ(Bytes(stream.begin() + u.offset, stream.begin() + u.offset + 4),
                (Bytes{0, 0, 0, 1}))
          << m.file;
      // With a four-byte start code the NAL header is at index 4, so the flag can be checked
      // against the stream itself.
      EXPECT_EQ(u.startsWithSps, stream[u.offset + 4] == 0x67);
      // The flag adds 0 or 1; key frames are counted as the units that begin with an SPS.
      keys += u.startsWithSps;
    }
    EXPECT_EQ(offset, stream.size());
    EXPECT_EQ(keys, m.keyFrames) << m.file;
  }
}

}  // namespace
