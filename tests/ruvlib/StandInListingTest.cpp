// The stand-in device library's listing: the small card's categories, partitions and
// file info records, and cards built for one case of the listing's arguments.

#include <algorithm>
#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/LittleEndian.h"
#include "device/FileInfoRecord.h"
#include "tests/ruvlib/StandInSmallCard.h"
#include "tests/ruvlib/StandInTestSupport.h"

namespace {

using namespace ruvtest;

// Compares the library's listing, file info, partition and flag calls with cards whose contents
// are known. The SmallCardTest cases share one card with a recording in each of five categories;
// the others build a card for a single question and set RUVLIB_CARD before they use their handle.
// Where a call must refuse or leave a slot alone, the buffers are filled with a marker beforehand.
// Default start parameters are 1000 plus the recording's position on the card, and several checks
// use them to tell which recording was found.
TEST_F(SmallCardTest, ListsEveryCategoryInManifestOrder) {
  const std::vector<std::string> expected = {"E20261215_101500", "R20261215_102000",
                                             "P20261215_103000", "M20261215_104000",
                                             "E20261215_105000"};
  const std::vector<int32_t> seconds = {4, 2, 4, 3, 1};
  for (uint8_t c = 0; c < 5; ++c) {
    EXPECT_EQ(Api().GetFileCnt(m_h, c), 1) << int(c);
    const auto listed = ListCategory(m_h, c);
    ASSERT_EQ(listed.size(), 1u) << int(c);
    EXPECT_EQ(listed[0].name, expected[c]);
    EXPECT_EQ(listed[0].seconds, seconds[c]);
    EXPECT_EQ(listed[0].first, 0u);
  }
  // Categories past the last one, up to the largest value the argument can hold, count as empty.
  EXPECT_EQ(Api().GetFileCnt(m_h, 5), 0);
  EXPECT_EQ(Api().GetFileCnt(m_h, 255), 0);
  // Size: every payload byte of the recording.
  EXPECT_EQ(ListCategory(m_h, 0)[0].size, m_front.size() + m_rear.size() + m_audio.size());

  // Starts at -1 because the last partition value is 0: in a zeroed array an unwritten slot would
  // look right.
  int32_t p[5] = {-1, -1, -1, -1, -1};
  EXPECT_EQ(Api().GetPartitionSize(m_h, &p[0], &p[1], &p[2], &p[3], &p[4]), 1);
  EXPECT_THAT(p, ::testing::ElementsAre(29812, 30005, 512, 1000, 0));
  uint8_t f[5] = {};
  EXPECT_EQ(Api().GetFileFlag(m_h, &f[0], &f[1], &f[2], &f[3], &f[4]), 1);
  EXPECT_THAT(f, ::testing::ElementsAre(1, 2, 3, 4, 5));
}

TEST_F(SmallCardTest, FileInfoFieldsStandAtTheirOffsets) {
  const FileInfoRecord r = InfoOf(m_h, 0, "E20261215_101500");
  const auto& b = r.bytes;
  // Reads the raw bytes at fixed offsets and not through the record's own accessors, so a wrong
  // offset there cannot hide a wrong offset in the library.
  auto u16 = [&](size_t o) { return ReadLittleEndian<uint16_t>(b.data() + o); };
  auto u32 = [&](size_t o) { return ReadLittleEndian<uint32_t>(b.data() + o); };
  EXPECT_EQ(u32(40), 1000u);                      // startParam: 1000 + index
  EXPECT_EQ(b[52], 15);                           // front fps
  EXPECT_EQ(b[53], 10);                           // rear fps
  EXPECT_EQ(u16(68), 60);                         // front frames: 4 s at 15 fps
  EXPECT_EQ(u16(70), 40);                         // rear frames: 4 s at 10 fps
  EXPECT_EQ(u32(100), m_front.size());            // front video bytes
  EXPECT_EQ(u32(104), m_rear.size());             // rear video bytes
  EXPECT_EQ(u16(164), 240);                       // front height
  EXPECT_EQ(u16(166), 120);                       // rear height
  EXPECT_EQ(u16(196), 320);                       // front width
  EXPECT_EQ(u16(198), 160);                       // rear width
  EXPECT_EQ(static_cast<int32_t>(u32(240)), -3);  // G-sensor
  // The fourth recording has index 3 although it is the first of its category, so the numbering
  // runs over the whole card.
  EXPECT_EQ(InfoOf(m_h, 3, "M20261215_104000").startParam(), 1003u);
}

TEST_F(SmallCardTest, FileInfoPrefersTheAskedCategoryButFindsAnyByName) {
  // Listed under category 4, asked for with category 0 as the program does for 'E'.
  EXPECT_EQ(InfoOf(m_h, 0, "E20261215_105000").startParam(), 1004u);
  // Both questions lead to the same fifth recording, 1000 + 4, so the asked category only sets a
  // preference and does not filter.
  EXPECT_EQ(InfoOf(m_h, 4, "E20261215_105000").startParam(), 1004u);
}

TEST_F(SmallCardTest, UnknownNameLeavesTheRecordUntouched) {
  // Longer than the 40 bytes a name can have. The last name in the list below is a real one with a
  // letter added, which a comparison by prefix would wrongly accept.
  const std::string longName(60, 'E');
  for (const std::string& name : {std::string("E20991231_000000"), std::string(""), longName,
                                  std::string("E20261215_101500x")}) {
    FileInfoRecord r;
    r.bytes.fill(0xAB);
    EXPECT_EQ(Api().GetFileInfo(m_h, 0, name.c_str(), r.data()), 0) << name;
    EXPECT_TRUE(std::all_of(r.bytes.begin(), r.bytes.end(), [](uint8_t v) { return v == 0xAB; }))
        << name;
  }
  EXPECT_EQ(Api().GetFileInfo(m_h, 0, nullptr, FileInfoRecord().data()), 0);
}

// ---- Listing arguments ----

TEST_F(SmallCardTest, ListingRefusesNullBuffersAndEmptyCapacity) {
  // Room for two entries although the valid capacity is 1. Each case spoils exactly one argument
  // and keeps the rest usable, so a refusal can have only that cause.
  char names[80];
  uint32_t first[2], sizes[2];
  int32_t seconds[2];
  std::memset(names, 0x11, sizeof names);
  struct Case {
    const char* what;
    int32_t capacity;
    char* names;
    uint32_t* first;
    uint32_t* sizes;
    int32_t* seconds;
  };
  const Case cases[] = {
      {"zero capacity", 0, names, first, sizes, seconds},
      {"negative capacity", -1, names, first, sizes, seconds},
      {"no names", 1, nullptr, first, sizes, seconds},
      {"no first array", 1, names, nullptr, sizes, seconds},
      {"no sizes", 1, names, first, nullptr, seconds},
      {"no seconds", 1, names, first, sizes, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Api().GetFileListTt(m_h, 0, c.capacity, c.names, c.first, c.sizes, c.seconds), 0)
        << c.what;
    EXPECT_EQ(names[0], 0x11) << c.what;
  }
  uint8_t f = 0;
  // One variable serves for all the outputs since only the result is checked.
  EXPECT_EQ(Api().GetFileFlag(m_h, &f, &f, nullptr, &f, &f), 0);
  int32_t p = 0;
  EXPECT_EQ(Api().GetPartitionSize(m_h, &p, &p, &p, &p, nullptr), 0);
}

TEST(RuvLibListing, FillsAtMostTheCapacityAndNamesUseAllFortyBytes) {
  TempDir dir;
  const std::string forty(40, 'R');
  // The size, seconds and first lines belong to the third recording, the one above them. An escape
  // in the manifest takes exactly two hex digits, so \x83e is the byte 0x83 followed by a plain e.
  const fs::path image = MakeCard(dir.Path(),
                                  "recording 1 " + forty +
                                      "\n"
                                      "recording 1 R2\n"
                                      "recording 1 R\\x83e\\x83X\\x83g\n"  // CP932 bytes
                                      "  size 4294967295\n  seconds -5\n  first 77\n");
  ScopedEnv card("RUVLIB_CARD", image.string());
  Handle h;
  ASSERT_EQ(Api().GetFileCnt(h, 1), 3);

  // Capacity 2: the third entry's slots stay as they were.
  std::vector<char> names(3 * 40, '\x7f');
  std::vector<uint32_t> first(3, 9), sizes(3, 9);
  std::vector<int32_t> seconds(3, 9);
  EXPECT_EQ(Api().GetFileListTt(h, 1, 2, names.data(), first.data(), sizes.data(), seconds.data()),
            2);
  // Built with an explicit length, since a name of 40 bytes runs straight into the next slot.
  EXPECT_EQ(std::string(names.data(), 40), forty);  // no NUL after 40 bytes
  // The length of 3 brings the NUL after R2 into the comparison.
  EXPECT_EQ(std::string(names.data() + 40, 3), std::string("R2\0", 3));
  // The third slot starts at 2 * 40 = 80.
  EXPECT_TRUE(std::all_of(names.begin() + 80, names.end(), [](char c) { return c == '\x7f'; }));
  EXPECT_EQ(sizes[2], 9u);
  EXPECT_EQ(seconds[2], 9);

  // The capacity of 100 is far more than the buffers hold. That works because only the three
  // listed entries are written; clearing slots up to the capacity would run past the end.
  EXPECT_EQ(
      Api().GetFileListTt(h, 1, 100, names.data(), first.data(), sizes.data(), seconds.data()), 3);
  // The literal is split because C++ takes as many hex digits as it can, and \x83e would be read
  // as one escape.
  EXPECT_EQ(std::string(names.data() + 80),
            "R\x83"
            "e\x83X\x83g");
  EXPECT_EQ(sizes[2], 4294967295u);
  EXPECT_EQ(seconds[2], -5);
  EXPECT_EQ(first[2], 77u);

  // The 40-byte name is found again by the name the program passes back.
  FileInfoRecord r;
  // The name passed in ends with a NUL that the stored 40 bytes do not have, so the lookup has to
  // cope with a name that fills its field.
  EXPECT_EQ(Api().GetFileInfo(h, 1, forty.c_str(), r.data()), 1);
  EXPECT_EQ(r.startParam(), 1000u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.bytes.data()), 40), forty);
}

TEST(RuvLibListing, SharedNamesAndStartParamsPreferTheAskedCategory) {
  TempDir dir;
  // The two recordings share name and start parameter. They differ in frames, 1 against 2, and in
  // the G-sensor value, 0 by default against 1, which shows which of them was found.
  const fs::path image = MakeCard(dir.Path(),
                                  "recording 0 X1\n  start-param 5\n  frame ch=0 kind=1 data=00\n"
                                  "recording 1 X1\n  start-param 5\n  gsensor 1\n"
                                  "  frame ch=0 kind=1 data=00\n  frame ch=0 kind=1 data=00\n");
  ScopedEnv card("RUVLIB_CARD", image.string());
  Handle h;
  struct Case {
    uint8_t category;
    size_t frames;  // 1: the category 0 recording, 2: the category 1 one
  };
  // Category 3 holds no such recording, so the search falls back to the first match on the card,
  // the one in category 0.
  for (const Case& c : {Case{0, 1}, Case{1, 2}, Case{3, 1}}) {
    EXPECT_EQ(PlayAll(h, c.category, 5).frames.size(), c.frames) << int(c.category);
    FileInfoRecord r;
    ASSERT_EQ(Api().GetFileInfo(h, c.category, "X1", r.data()), 1);
    EXPECT_EQ(r.gSensor(), c.frames == 2 ? 1 : 0) << int(c.category);
  }
}

TEST(RuvLibListing, AnEmptyCardIsACardWithNothingListed) {
  TempDir dir;
  // A manifest without any recording is valid and still makes a card.
  const fs::path image = MakeCard(dir.Path(), "partition 1 2 3 4 5\n");
  ScopedEnv card("RUVLIB_CARD", image.string());
  Handle h;
  uint8_t drive = 0;
  // The card counts as present, on the default drive 1, even though every category is empty.
  EXPECT_EQ(Api().CheckDevice(h, &drive, nullptr), 1);
  EXPECT_EQ(drive, 1);
  for (uint8_t c = 0; c < 5; ++c) EXPECT_EQ(Api().GetFileCnt(h, c), 0);
  int32_t p[5] = {};
  EXPECT_EQ(Api().GetPartitionSize(h, &p[0], &p[1], &p[2], &p[3], &p[4]), 1);
  EXPECT_EQ(p[4], 5);
}

}  // namespace
