#pragma once
// The window-free load of the card's recording lists: what the list-loading thread
// asks the device library, where each recording goes and the texts of the rows and
// status lines. The window inserts the rows itself; the command-line tool prints them.
//
// Thread use: LoadRecordingListing runs on any one thread at a time; it calls the
// device library through CRuvLib's forwarding operations.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/RecordingCategory.h"

class CRuvLib;

// The five partition sizes, kept program-wide from load to load: the caller owns one
// object and passes it to every load. 0 before the first load fills them; a load whose
// call does not reach the library leaves them as they were.
struct PartitionSizes {
  std::array<int32_t, kRecordingCategoryCount> size{};
};

// One row of a recording list.
struct RecordingRow {
  std::string rawName;  // the name's bytes as the library delivered them (CP932, <= 40)
  std::string name;     // its UTF-8 form, for display and output file names
  uint32_t sizeBytes = 0;
  int32_t seconds = 0;
  std::string sizeText;     // "%03dM"
  std::string secondsText;  // "%02d秒"
};

// The rows and totals of one category, and its status line.
struct CategoryListing {
  std::vector<RecordingRow> rows;  // in the order the library delivered them
  int32_t count = 0;
  uint64_t totalBytes = 0;
  // Empty when the listed lengths add up beyond 32 bits: the rows are still good, only
  // the total is not known, and the status line shows it so.
  std::optional<int32_t> totalSeconds = 0;
  std::string statusText;
};

enum class ListingResult {
  Loaded,       // rows and status lines are filled (possibly an empty card)
  OutOfMemory,  // the name buffers could not be had: no rows, status lines unchanged
  Overflow,     // a row count does not fit 32 bits: no rows, status lines unchanged
};

struct RecordingListing {
  std::array<CategoryListing, kRecordingCategoryCount> categories;
  std::array<uint8_t, kRecordingCategoryCount> flags{};  // read from the library, unused
};

// The status line of a window without a card.
extern const char* const kEmptyCategoryStatus;

// Where a load takes its four list buffers: zero-filled room for `count` elements of
// `bytesEach` that std::free releases, or null. Tests hand in one that fails.
using ListingAllocator = void* (*)(size_t count, size_t bytesEach);

// Loads every list. On Loaded, `listing` holds the rows and the five status lines
// (Manual always empty); on failure it is left untouched. Totals are summed without
// overflow for any values the library reports; a category whose total seconds do not
// fit 32 bits is listed with its total not known, one whose row count does not refuses
// the load (Overflow). Without an allocator the buffers come from calloc.
ListingResult LoadRecordingListing(CRuvLib& lib, PartitionSizes& partitions,
                                   RecordingListing& listing, ListingAllocator allocate = nullptr);

// "映像: %04d個, 容量: %0.2fG/%2d.%03dG, %02d:%02d分" for one category; a total time not
// known shows as "--:--分".
std::string FormatCategoryStatus(int32_t count, uint64_t totalBytes,
                                 std::optional<int32_t> totalSeconds, int32_t partitionSize);
// "%03dM" with the size in whole MiB.
std::string FormatSizeText(uint32_t sizeBytes);
// "%02d秒".
std::string FormatSecondsText(int32_t seconds);
