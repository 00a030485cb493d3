// The load of the recording lists over a scripted device library: where each entry
// goes, the row and status texts, and what a misbehaving library cannot do.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/RecordingListing.h"
#include "device/RuvBinding.h"
#include "tests/device/ScriptedLibrary.h"

using testsupport::ScriptedLibrary;

namespace {

constexpr uint8_t kE = 0, kR = 1, kP = 2, kM = 3, kManual = 4;

std::vector<std::string> RawNames(const CategoryListing& list) {
  std::vector<std::string> names;
  for (const auto& row : list.rows) names.push_back(row.rawName);
  return names;
}

class Listing : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(m_lib.Load(m_scripted.Folder()), 1) << m_lib.LastError(); }

  ListingResult Load() { return LoadRecordingListing(m_lib, m_partitions, m_listing); }
  const CategoryListing& Cat(uint8_t c) { return m_listing.categories[c]; }

  ScriptedLibrary m_scripted;
  CRuvLib m_lib;
  PartitionSizes m_partitions;
  RecordingListing m_listing;
};

using Names = std::vector<std::string>;

// Caps the address space a little above what the process uses, so a huge allocation
// fails whatever the system's overcommit policy. Not under AddressSanitizer, whose
// shadow memory needs the room; there the test sets allocator_may_return_null.
class AddressSpaceCap {
 public:
  AddressSpaceCap() {
#if !defined(__SANITIZE_ADDRESS__) && !defined(_WIN32)
    std::ifstream status("/proc/self/status");
    std::string key;
    unsigned long long kib = 0;
    while (status >> key) {
      if (key == "VmSize:") {
        status >> kib;
        break;
      }
    }
    if (kib == 0 || getrlimit(RLIMIT_AS, &m_saved) != 0) return;
    rlimit capped = m_saved;
    capped.rlim_cur = (kib << 10) + (8ull << 30);
    if (m_saved.rlim_max != RLIM_INFINITY && capped.rlim_cur > m_saved.rlim_max) return;
    m_active = setrlimit(RLIMIT_AS, &capped) == 0;
#endif
  }
#ifndef _WIN32
  ~AddressSpaceCap() {
    if (m_active) setrlimit(RLIMIT_AS, &m_saved);
  }

 private:
  rlimit m_saved{};
  bool m_active = false;
#endif
};

}  // namespace

TEST_F(Listing, FirstLetterPlacesEntriesInCallOrder) {
  m_scripted.AddEntry(kE, "E1", 1 << 20, 10);
  m_scripted.AddEntry(kE, "R-from-0", 2 << 20, 20);
  m_scripted.AddEntry(kR, "E-from-1", 3 << 20, 30);
  m_scripted.AddEntry(kR, "R1", 4 << 20, 40);
  m_scripted.AddEntry(kP, "P1");
  m_scripted.AddEntry(kM, "M1");
  m_scripted.AddEntry(kManual, "E-from-4", 5 << 20, 50);
  m_scripted.AddEntry(kManual, "P-from-4");
  ASSERT_EQ(Load(), ListingResult::Loaded);
  EXPECT_EQ(RawNames(Cat(kE)), (Names{"E1", "E-from-1", "E-from-4"}));
  EXPECT_EQ(RawNames(Cat(kR)), (Names{"R-from-0", "R1"}));
  EXPECT_EQ(RawNames(Cat(kP)), (Names{"P1", "P-from-4"}));
  EXPECT_EQ(RawNames(Cat(kM)), (Names{"M1"}));
  EXPECT_TRUE(Cat(kManual).rows.empty());
  EXPECT_EQ(Cat(kE).count, 3);
  EXPECT_EQ(Cat(kE).totalBytes, 9u << 20);
  EXPECT_EQ(Cat(kE).totalSeconds, 90);
  EXPECT_EQ(Cat(kManual).count, 0);
  EXPECT_EQ(Cat(kManual).statusText, "映像: 0000個, 容量: 0.00G/ 0.000G, 00:00分");
}

TEST_F(Listing, OtherFirstBytesJoinTheEntryBefore) {
  m_scripted.AddEntry(kR, "e-lower");  // very first entry: Event
  m_scripted.AddEntry(kR, "7digit");
  m_scripted.AddEntry(kR, "");  // empty name
  m_scripted.AddEntry(kR, "M1");
  m_scripted.AddEntry(kR, "m-lower");
  m_scripted.AddEntry(kR, "\x83\x5C-cp932");  // a double-byte first character
  ASSERT_EQ(Load(), ListingResult::Loaded);
  EXPECT_EQ(RawNames(Cat(kE)), (Names{"e-lower", "7digit", ""}));
  EXPECT_EQ(RawNames(Cat(kM)), (Names{"M1", "m-lower", "\x83\x5C-cp932"}));
  EXPECT_EQ(Cat(kM).rows[2].name, "\xE3\x82\xBD-cp932");  // ソ in UTF-8
}

TEST_F(Listing, NameOfFortyBytesWithoutNul) {
  const std::string forty(40, 'E');
  m_scripted.AddEntry(kE, forty + "tail-never-delivered");
  m_scripted.AddEntry(kE, "E2");
  ASSERT_EQ(Load(), ListingResult::Loaded);
  ASSERT_EQ(Cat(kE).rows.size(), 2u);
  EXPECT_EQ(Cat(kE).rows[0].rawName, forty);
  EXPECT_EQ(Cat(kE).rows[0].name, forty);
  EXPECT_EQ(Cat(kE).rows[1].rawName, "E2");
}

TEST_F(Listing, EmptyCardShowsPartitionsAndZeros) {
  m_scripted.SetPartitions({29812, 30005, 512, 1000, 0});
  ASSERT_EQ(Load(), ListingResult::Loaded);
  const char* expected[] = {
      "映像: 0000個, 容量: 0.00G/29.812G, 00:00分", "映像: 0000個, 容量: 0.00G/30.005G, 00:00分",
      "映像: 0000個, 容量: 0.00G/ 0.512G, 00:00分", "映像: 0000個, 容量: 0.00G/ 1.000G, 00:00分",
      "映像: 0000個, 容量: 0.00G/ 0.000G, 00:00分"};
  for (int c = 0; c < 5; ++c) {
    EXPECT_TRUE(Cat(c).rows.empty());
    EXPECT_EQ(Cat(c).statusText, expected[c]) << c;
  }
}

TEST_F(Listing, RowTexts) {
  const struct {
    uint32_t size;
    int32_t seconds;
    const char* sizeText;
    const char* secondsText;
  } cases[] = {
      {1048575, 5, "000M", "05秒"},
      {1048576, 125, "001M", "125秒"},
      {4294967295u, 0, "4095M", "00秒"},
      {104857600, 44, "100M", "44秒"},
  };
  for (const auto& c : cases) m_scripted.AddEntry(kE, "E", c.size, c.seconds);
  ASSERT_EQ(Load(), ListingResult::Loaded);
  ASSERT_EQ(Cat(kE).rows.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(Cat(kE).rows[i].sizeText, cases[i].sizeText) << i;
    EXPECT_EQ(Cat(kE).rows[i].secondsText, cases[i].secondsText) << i;
  }
}

TEST_F(Listing, TotalsBeyondFourGiB) {
  for (int i = 0; i < 3; ++i) m_scripted.AddEntry(kR, "R", 4294967295u, 60);
  m_scripted.SetPartitions({0, 30005, 0, 0, 0});
  ASSERT_EQ(Load(), ListingResult::Loaded);
  EXPECT_EQ(Cat(kR).totalBytes, 3ull * 4294967295u);
  EXPECT_EQ(Cat(kR).statusText, "映像: 0003個, 容量: 12.00G/30.005G, 00:03分");
}

TEST_F(Listing, NegativeCountsCountAsNone) {
  m_scripted.AddEntry(kE, "E1");
  m_scripted.SetCount(kE, -5);
  m_scripted.AddEntry(kR, "R1");
  ASSERT_EQ(Load(), ListingResult::Loaded);
  EXPECT_EQ(RawNames(Cat(kR)), (Names{"R1"}));
  EXPECT_TRUE(Cat(kE).rows.empty());
}

TEST_F(Listing, ListResultsAreClampedToTheCapacity) {
  // Category 0 claims more than it was given room for, category 1 a negative number,
  // category 2 fewer than it filled: the fill position moves only by what is valid.
  m_scripted.AddEntry(kE, "E1");
  m_scripted.SetListResult(kE, 1000000);
  m_scripted.AddEntry(kR, "R1");
  m_scripted.SetListResult(kR, -7);
  m_scripted.AddEntry(kP, "P1");
  m_scripted.AddEntry(kP, "P2");
  m_scripted.SetListResult(kP, 1);
  m_scripted.AddEntry(kM, "M1");
  ASSERT_EQ(Load(), ListingResult::Loaded);
  EXPECT_EQ(RawNames(Cat(kE)), (Names{"E1"}));
  // R1 was written but not counted, so P1 overwrote it; P2 was then overwritten by M1.
  EXPECT_TRUE(Cat(kR).rows.empty());
  EXPECT_EQ(RawNames(Cat(kP)), (Names{"P1"}));
  EXPECT_EQ(RawNames(Cat(kM)), (Names{"M1"}));
}

TEST_F(Listing, CountLargerThanTheListLeavesEmptySpaceAtTheEnd) {
  m_scripted.AddEntry(kE, "E1");
  m_scripted.SetCount(kE, 3);  // room for 3, one filled
  m_scripted.AddEntry(kR, "R1");
  ASSERT_EQ(Load(), ListingResult::Loaded);
  EXPECT_EQ(RawNames(Cat(kE)), (Names{"E1"}));
  EXPECT_EQ(RawNames(Cat(kR)), (Names{"R1"}));
}

TEST_F(Listing, BuffersThatCannotBeHadLeaveEverythingAsItWas) {
  m_scripted.AddEntry(kE, "E-old");
  ASSERT_EQ(Load(), ListingResult::Loaded);
  const std::string oldStatus = Cat(kE).statusText;
  // Five counts of INT32_MAX ask for about 500 GB of buffers.
  for (uint8_t c = 0; c < 5; ++c) m_scripted.SetCount(c, 2147483647);
  {
    AddressSpaceCap cap;
    EXPECT_EQ(Load(), ListingResult::OutOfMemory);
  }
  EXPECT_EQ(RawNames(Cat(kE)), (Names{"E-old"}));
  EXPECT_EQ(Cat(kE).statusText, oldStatus);
  EXPECT_EQ(m_scripted.Calls("RUV_Get_File_List_tt"), 5);  // none in the failed load
}

// A total that fits may pass through partial sums that do not: each category's total
// is summed exactly, whatever the lengths and their order.
TEST_F(Listing, SecondsTotalsThatFitAreSummedWhateverTheOrder) {
  const struct {
    std::vector<int32_t> seconds;
    int32_t total;
    const char* status;
  } cases[] = {
      {{2147483647, 1, -1}, 2147483647, "映像: 0003個, 容量: 0.00G/ 0.000G, 596523:14分"},
      {{-2147483647 - 1, -1, 1},
       -2147483647 - 1,
       "映像: 0003個, 容量: 0.00G/ 0.000G, -596523:-13分"},
      {{2147483647, 2147483647, -2147483647, -2147483647, 5},
       5,
       "映像: 0005個, 容量: 0.00G/ 0.000G, 00:00分"},
  };
  for (const auto& c : cases) {
    m_scripted.Reset();
    for (int32_t s : c.seconds) m_scripted.AddEntry(kR, "R", 0, s);
    ASSERT_EQ(Load(), ListingResult::Loaded) << c.total;
    EXPECT_EQ(Cat(kR).totalSeconds, c.total);
    EXPECT_EQ(Cat(kR).count, static_cast<int32_t>(c.seconds.size()));
    EXPECT_EQ(Cat(kR).statusText, c.status);
  }
}

namespace {

// Hands out buffers of at most 1 MiB and counts every request.
int g_bufferRequests = 0;
void* SmallBuffersOnly(size_t count, size_t bytesEach) {
  ++g_bufferRequests;
  return count > (1u << 20) / bytesEach ? nullptr : std::calloc(count, bytesEach);
}

}  // namespace

// The load stops at the first buffer it cannot have: two categories claiming 2^31
// recordings each would otherwise ask for three more buffers of 17 GB in turn.
TEST_F(Listing, LoadStopsAtTheFirstBufferThatCannotBeHad) {
  m_scripted.AddEntry(kE, "E1");
  m_scripted.SetCount(kE, 2147483647);
  m_scripted.SetCount(kR, 2147483647);
  g_bufferRequests = 0;
  EXPECT_EQ(LoadRecordingListing(m_lib, m_partitions, m_listing, SmallBuffersOnly),
            ListingResult::OutOfMemory);
  EXPECT_EQ(g_bufferRequests, 1);
  EXPECT_EQ(m_scripted.Calls("RUV_Get_File_List_tt"), 0);

  // A card that fits takes the four buffers.
  m_scripted.SetCount(kE, 1);
  m_scripted.SetCount(kR, 0);
  g_bufferRequests = 0;
  ASSERT_EQ(LoadRecordingListing(m_lib, m_partitions, m_listing, SmallBuffersOnly),
            ListingResult::Loaded);
  EXPECT_EQ(g_bufferRequests, 4);
  EXPECT_EQ(RawNames(Cat(kE)), (Names{"E1"}));
}

// Lengths adding up beyond 32 bits, either way: the category's rows are all there and
// only its total is not known, shown as dashes; the other categories keep theirs.
TEST_F(Listing, SecondsTotalBeyondItsRangeIsNotKnown) {
  const struct {
    std::vector<int32_t> seconds;
  } cases[] = {
      {{2147483647, 1}},
      {{-2147483647 - 1, -1}},
      {{2147483647, 2147483647, 2147483647, -2147483647}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds.size());
    m_scripted.Reset();
    m_scripted.AddEntry(kE, "E1", 1 << 20, 60);
    for (int32_t s : c.seconds) m_scripted.AddEntry(kR, "R", 3 << 20, s);
    ASSERT_EQ(Load(), ListingResult::Loaded);
    EXPECT_EQ(Cat(kR).rows.size(), c.seconds.size());
    EXPECT_EQ(Cat(kR).rows.front().secondsText, FormatSecondsText(c.seconds.front()));
    EXPECT_FALSE(Cat(kR).totalSeconds.has_value());
    EXPECT_EQ(Cat(kR).statusText, c.seconds.size() == 2
                                      ? "映像: 0002個, 容量: 0.01G/ 0.000G, --:--分"
                                      : "映像: 0004個, 容量: 0.01G/ 0.000G, --:--分");
    EXPECT_EQ(Cat(kE).statusText, "映像: 0001個, 容量: 0.00G/ 0.000G, 00:01分");
  }
}

TEST_F(Listing, PartitionSizesPersistWhenTheLibraryIsNotReached) {
  m_scripted.SetPartitions({29812, 30005, 512, 1000, 7});
  ASSERT_EQ(Load(), ListingResult::Loaded);
  m_lib.Unload();
  ASSERT_EQ(Load(), ListingResult::Loaded);  // unbound: every call refused
  EXPECT_EQ(m_partitions.size, (std::array<int32_t, 5>{29812, 30005, 512, 1000, 7}));
  EXPECT_EQ(Cat(kE).statusText, "映像: 0000個, 容量: 0.00G/29.812G, 00:00分");
  EXPECT_EQ(Cat(kP).statusText, "映像: 0000個, 容量: 0.00G/ 0.512G, 00:00分");
}

TEST_F(Listing, PartitionSizesPersistWhenTheLibraryLacksTheEntryPoint) {
  ScriptedLibrary partial("no-partition-size");
  partial.AddEntry(kE, "E1", 1, 1);
  CRuvLib lib;
  ASSERT_EQ(lib.Load(partial.Folder()), 1);
  m_partitions.size = {1, 2, 3, 4, 5};
  ASSERT_EQ(LoadRecordingListing(lib, m_partitions, m_listing), ListingResult::Loaded);
  EXPECT_EQ(m_partitions.size, (std::array<int32_t, 5>{1, 2, 3, 4, 5}));
  EXPECT_EQ(RawNames(Cat(kE)), (Names{"E1"}));
}

TEST_F(Listing, ManyRows) {
  for (int i = 0; i < 10000; ++i)
    m_scripted.AddEntry(i % 2 ? kR : kE, (i % 2 ? "R" : "E") + std::to_string(i), 1u << 20, 30);
  ASSERT_EQ(Load(), ListingResult::Loaded);
  EXPECT_EQ(Cat(kE).count, 5000);
  EXPECT_EQ(Cat(kR).rows.back().rawName, "R9999");
  EXPECT_EQ(Cat(kR).statusText, "映像: 5000個, 容量: 4.88G/ 0.000G, 41:40分");
}

TEST(CategoryStatus, Texts) {
  const struct {
    int32_t count;
    uint64_t bytes;
    int32_t seconds;
    int32_t partition;
    const char* expected;
  } cases[] = {
      {12, 3221225472u, 7185, 29812, "映像: 0012個, 容量: 3.00G/29.812G, 02:00分"},
      {1, 104857600, 44, 30005, "映像: 0001個, 容量: 0.10G/30.005G, 00:00分"},
      {3, 1200000000, 45, 512, "映像: 0003個, 容量: 1.12G/ 0.512G, 00:01分"},
      {1, 1, 3585, 0, "映像: 0001個, 容量: 0.00G/ 0.000G, 01:00分"},
      {0, 0, 0, 1000, "映像: 0000個, 容量: 0.00G/ 1.000G, 00:00分"},
      {2, 5ull << 30, 14, 32000, "映像: 0002個, 容量: 5.00G/32.000G, 00:00分"},
      {1, 1, 2147483647, 0, "映像: 0001個, 容量: 0.00G/ 0.000G, 596523:14分"},
      // 0.625000001 GiB: in single precision exactly 0.625, which rounds to even.
      {1, 671088641, 0, 0, "映像: 0001個, 容量: 0.62G/ 0.000G, 00:00分"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatCategoryStatus(c.count, c.bytes, c.seconds, c.partition), c.expected);
  }
  EXPECT_STREQ(kEmptyCategoryStatus, "映像: 0000個, 容量: 0.00G, 00:00分");
}
