// The listing and the details fetch over the stand-in device library and the small
// test card with real media.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/FileInfoMenu.h"
#include "core/RecordingListing.h"
#include "device/RuvBinding.h"
#include "tests/support/Process.h"

namespace {

std::vector<std::string> Names(const CategoryListing& list) {
  std::vector<std::string> names;
  for (const auto& row : list.rows) names.push_back(row.name + " " + row.secondsText);
  return names;
}

class SmallCard : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(m_lib.Load(KOLVEX_BIN_DIR), 1) << m_lib.LastError(); }

  // Read by the library at each call; set before the first and restored after the last.
  testsupport::ScopedEnv m_cardEnv{"RUVLIB_CARD", KOLVEX_TESTDATA_DIR "/small-card.img"};
  CRuvLib m_lib;
};

using Strings = std::vector<std::string>;

}  // namespace

TEST_F(SmallCard, ListsEveryCategoryByFirstLetter) {
  PartitionSizes partitions;
  RecordingListing listing;
  ASSERT_EQ(LoadRecordingListing(m_lib, partitions, listing), ListingResult::Loaded);
  const auto& c = listing.categories;
  // The recording listed under the hidden category follows category 0's in Event.
  EXPECT_EQ(Names(c[0]), (Strings{"E20261215_101500 04秒", "E20261215_105000 01秒"}));
  EXPECT_EQ(Names(c[1]), (Strings{"R20261215_102000 02秒"}));
  EXPECT_EQ(Names(c[2]), (Strings{"P20261215_103000 04秒"}));
  EXPECT_EQ(Names(c[3]), (Strings{"M20261215_104000 03秒"}));
  EXPECT_TRUE(c[4].rows.empty());
  EXPECT_EQ(partitions.size, (std::array<int32_t, 5>{29812, 30005, 512, 1000, 0}));
  EXPECT_EQ(listing.flags, (std::array<uint8_t, 5>{1, 2, 3, 4, 5}));
  EXPECT_EQ(c[0].statusText, "映像: 0002個, 容量: 0.00G/29.812G, 00:00分");
  EXPECT_EQ(c[4].statusText, "映像: 0000個, 容量: 0.00G/ 0.000G, 00:00分");
  for (const auto& list : c) {
    for (const auto& row : list.rows) {
      EXPECT_GT(row.sizeBytes, 0u) << row.name;  // the payload bytes by default
      EXPECT_EQ(row.sizeText, "000M") << row.name;
    }
  }
}

TEST_F(SmallCard, DetailsOfARecording) {
  FileInfoRecord record;
  ASSERT_EQ(FetchFileInfo(m_lib, 2, "P20261215_103000", record), 1);
  const auto lines = FileInfoMenuLines(2, "P20261215_103000", record);
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[2], "Name : P20261215_103000");
  EXPECT_EQ(lines[3], "Front camera frames : 60");  // 4 s of front video at 15 fps
  EXPECT_EQ(lines[7], "Fps : 15");
  EXPECT_EQ(lines[8], "G-Sen : 12");
  EXPECT_EQ(lines[9], "Front picture : 320 x 240");
  EXPECT_EQ(lines[10], "Rear picture : 160 x 120");

  EXPECT_EQ(FetchFileInfo(m_lib, 0, "E29991231_000000", record), 0);
  EXPECT_EQ(record.bytes, FileInfoRecord().bytes);
}
