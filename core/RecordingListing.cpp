#include "core/RecordingListing.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include "common/Format.h"
#include "device/RuvApi.h"
#include "device/RuvBinding.h"
#include "platform/TextEncoding.h"

const char* const kEmptyCategoryStatus = "映像: 0000個, 容量: 0.00G, 00:00分";

namespace {

constexpr double kBytesPerG = 1073741824.0;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Buffer = std::unique_ptr<T[], FreeDeleter>;

void* CallocZeroed(size_t count, size_t bytesEach) { return std::calloc(count, bytesEach); }

// Zero-filled storage for `count` elements of `bytesEach`; null when it cannot be had.
template <typename T>
bool AllocateZeroed(Buffer<T>& buffer, int64_t count, size_t bytesEach, ListingAllocator allocate) {
  // calloc checks count * bytesEach for overflow; one element keeps an empty card's
  // pointers valid.
  const size_t n = count < 1 ? 1 : static_cast<size_t>(count);
  buffer.reset(static_cast<T*>(allocate(n, bytesEach)));
  return buffer != nullptr;
}

// The library's list buffers: one entry per recording, all five calls into one set.
struct ListBuffers {
  Buffer<char> names;
  Buffer<uint32_t> unused;
  Buffer<uint32_t> sizes;
  Buffer<int32_t> seconds;

  // Stops at the first buffer that cannot be had: the load ends there, so asking for
  // the next ones (each as large) would only make the machine page for nothing.
  bool Allocate(int64_t entries, ListingAllocator allocate) {
    return AllocateZeroed(names, entries, ruv::kNameBytes, allocate) &&
           AllocateZeroed(unused, entries, sizeof(uint32_t), allocate) &&
           AllocateZeroed(sizes, entries, sizeof(uint32_t), allocate) &&
           AllocateZeroed(seconds, entries, sizeof(int32_t), allocate);
  }
};

// The exact sum of any number of int32 values: their high and low 16-bit parts are
// summed apart, so neither sum can overflow 64 bits for the at most 5 x (2^31 - 1)
// entries of a listing, where one int64 sum of the values could.
class Int32Sum {
 public:
  void Add(int32_t v) {
    m_high += v / 65536;
    m_low += v % 65536;
  }
  // The sum, when it fits 32 bits.
  std::optional<int32_t> Get() const {
    // Beyond this the low part can no longer bring the sum back into 32 bits.
    constexpr int64_t kHighLimit = int64_t{1} << 33;
    if (m_high > kHighLimit || m_high < -kHighLimit) return std::nullopt;
    const int64_t total = m_high * 65536 + m_low;
    if (total < INT32_MIN || total > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(total);
  }

 private:
  int64_t m_high = 0;
  int64_t m_low = 0;
};

// A byte total that stops at its largest value rather than wrapping.
void AddSaturating(uint64_t& total, uint32_t bytes) {
  total = bytes > UINT64_MAX - total ? UINT64_MAX : total + bytes;
}

// A library's count: a negative one counts as none.
int32_t ClampCount(int32_t count) { return count < 0 ? 0 : count; }

// Fills the buffers with the five lists, one after the other; returns the entries filled.
int64_t FillLists(CRuvLib& lib, const std::array<int32_t, kRecordingCategoryCount>& counts,
                  ListBuffers& buffers) {
  int64_t position = 0;
  for (int c = 0; c < kRecordingCategoryCount; ++c) {
    const int32_t capacity = counts[c];
    const int32_t filled =
        lib.GetFileListTt(static_cast<uint8_t>(c), capacity,
                          buffers.names.get() + position * static_cast<int64_t>(ruv::kNameBytes),
                          buffers.unused.get() + position, buffers.sizes.get() + position,
                          buffers.seconds.get() + position);
    // The library's answer never moves the fill position outside what it was given.
    position += filled < 0 ? 0 : (filled > capacity ? capacity : filled);
  }
  return position;
}

// "%02d:%02d分", or dashes where no figure would be true.
std::string TotalTimeText(std::optional<int32_t> totalSeconds) {
  if (!totalSeconds) return "--:--分";
  int32_t hours = 0;
  int32_t minutes = 0;
  if (*totalSeconds != 0) {
    // 45 seconds or more count as a whole minute.
    const int64_t totalMinutes = (static_cast<int64_t>(*totalSeconds) + 15) / 60;
    hours = static_cast<int32_t>(totalMinutes / 60);
    minutes = static_cast<int32_t>(totalMinutes % 60);
  }
  return Format("%02d:%02d分", static_cast<int>(hours), static_cast<int>(minutes));
}

bool FitsInt32(int64_t v) {
  return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

}  // namespace

std::string FormatSizeText(uint32_t sizeBytes) {
  return Format("%03dM", static_cast<int>(sizeBytes >> 20));
}

std::string FormatSecondsText(int32_t seconds) {
  return Format("%02d秒", static_cast<int>(seconds));
}

std::string FormatCategoryStatus(int32_t count, uint64_t totalBytes,
                                 std::optional<int32_t> totalSeconds, int32_t partitionSize) {
  // Single precision, as the recorder's tool computes it: at the edge of the two
  // decimals shown the text follows the float (671,088,641 bytes show as 0.62G where
  // double precision gives 0.63G), so both programs show the same figure.
  float sizeG = 0.0f;
  if (totalBytes != 0) {
    sizeG = static_cast<float>(static_cast<double>(totalBytes));
    sizeG = sizeG / static_cast<float>(kBytesPerG);
  }
  const int32_t whole = partitionSize / 1000;
  const int32_t rest = partitionSize % 1000;
  return Format("映像: %04d個, 容量: %0.2fG/%2d.%03dG, ", static_cast<int>(count),
                static_cast<double>(sizeG), static_cast<int>(whole), static_cast<int>(rest)) +
         TotalTimeText(totalSeconds);
}

ListingResult LoadRecordingListing(CRuvLib& lib, PartitionSizes& partitions,
                                   RecordingListing& listing, ListingAllocator allocate) {
  RecordingListing result;
  auto& f = result.flags;
  lib.GetFileFlag(&f[0], &f[1], &f[2], &f[3], &f[4]);
  // Straight into the kept sizes: a refused call writes nothing, so they stay as they were.
  auto& z = partitions.size;
  lib.GetPartitionSize(&z[0], &z[1], &z[2], &z[3], &z[4]);

  std::array<int32_t, kRecordingCategoryCount> counts{};
  int64_t total = 0;
  for (int c = 0; c < kRecordingCategoryCount; ++c) {
    counts[c] = ClampCount(lib.GetFileCnt(static_cast<uint8_t>(c)));
    total += counts[c];
  }

  ListBuffers buffers;
  if (!buffers.Allocate(total, allocate ? allocate : CallocZeroed))
    return ListingResult::OutOfMemory;
  const int64_t filled = FillLists(lib, counts, buffers);

  // First pass: the category and totals of every entry, so each list is sized once
  // and a row count that does not fit its type refuses the load before any row is made.
  std::vector<RecordingCategory> placement;
  placement.reserve(static_cast<size_t>(filled));
  std::array<int64_t, kRecordingCategoryCount> rowCounts{};
  std::array<Int32Sum, kRecordingCategoryCount> seconds{};
  std::array<uint64_t, kRecordingCategoryCount> bytes{};
  RecordingCategory current = RecordingCategory::Event;
  for (int64_t i = 0; i < filled; ++i) {
    const char* name = buffers.names.get() + i * static_cast<int64_t>(ruv::kNameBytes);
    const char first = name[0];
    if (auto letter = CategoryFromLetter(first)) current = *letter;
    placement.push_back(current);
    const auto c = static_cast<size_t>(current);
    ++rowCounts[c];
    seconds[c].Add(buffers.seconds[i]);
    AddSaturating(bytes[c], buffers.sizes[i]);
  }
  for (int c = 0; c < kRecordingCategoryCount; ++c) {
    CategoryListing& category = result.categories[c];
    if (!FitsInt32(rowCounts[c])) return ListingResult::Overflow;
    category.totalSeconds = seconds[c].Get();
    category.count = static_cast<int32_t>(rowCounts[c]);
    category.totalBytes = bytes[c];
    category.rows.reserve(static_cast<size_t>(rowCounts[c]));
  }

  for (int64_t i = 0; i < filled; ++i) {
    const char* name = buffers.names.get() + i * static_cast<int64_t>(ruv::kNameBytes);
    RecordingRow& row = result.categories[static_cast<size_t>(placement[i])].rows.emplace_back();
    // Up to the first NUL, and never past the entry's 40 bytes.
    row.rawName.assign(name, strnlen(name, ruv::kNameBytes));
    row.name = Cp932ToUtf8(row.rawName);
    row.sizeBytes = buffers.sizes[i];
    row.seconds = buffers.seconds[i];
    row.sizeText = FormatSizeText(row.sizeBytes);
    row.secondsText = FormatSecondsText(row.seconds);
  }

  for (int c = 0; c < kRecordingCategoryCount; ++c) {
    CategoryListing& category = result.categories[c];
    category.statusText = FormatCategoryStatus(category.count, category.totalBytes,
                                               category.totalSeconds, partitions.size[c]);
  }
  result.categories[static_cast<size_t>(RecordingCategory::Manual)].statusText =
      FormatCategoryStatus(0, 0, 0, partitions.size[static_cast<int>(RecordingCategory::Manual)]);
  listing = std::move(result);
  return ListingResult::Loaded;
}
