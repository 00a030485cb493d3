// kolvex-cli list and info: the card's recordings as the window lists them, and one
// recording's details as its popup shows them.

#include <cstdio>
#include <string>

#include "app/listing/FileInfoMenu.h"
#include "app/listing/RecordingListing.h"
#include "cli/CardSession.h"
#include "cli/Commands.h"
#include "device/RuvLib.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitNoLibrary = 2;
constexpr int kExitNoCard = 3;
constexpr int kExitUnknownName = 4;

struct ShownColumn {
  RecordingCategory category;
  const char* caption;
};

// The four shown lists in the window's column order; the two parking lists share a
// caption in the window, so the letter tells them apart here.
constexpr ShownColumn kShownColumns[] = {
    {RecordingCategory::Event, "イベント (E)"},
    {RecordingCategory::Continuous, "常時 (R)"},
    {RecordingCategory::ParkingP, "駐車イベント (P)"},
    {RecordingCategory::ParkingM, "駐車イベント (M)"},
};

// Binds the library, checks the card and loads the lists; on failure the exit status.
int LoadCard(CRuvLib& lib, RecordingListing& listing) {
  if (!OpenCard(lib)) return lib.IsBound() ? kExitNoCard : kExitNoLibrary;
  PartitionSizes partitions;
  switch (LoadRecordingListing(lib, partitions, listing)) {
    case ListingResult::Loaded:
      return kExitOk;
    case ListingResult::OutOfMemory:
      std::fprintf(stderr, "The recording lists do not fit in memory.\n");
      return kExitFailed;
    case ListingResult::Overflow:
      std::fprintf(stderr, "The device library reported totals beyond their range.\n");
      return kExitFailed;
  }
  return kExitFailed;
}

}  // namespace

int RunList() {
  CRuvLib lib;
  RecordingListing listing;
  if (int status = LoadCard(lib, listing); status != kExitOk) return status;
  for (const ShownColumn& column : kShownColumns) {
    const CategoryListing& list = listing.categories[static_cast<size_t>(column.category)];
    std::printf("[%s]\n%s\n", column.caption, list.statusText.c_str());
    for (const RecordingRow& row : list.rows) {
      std::printf("  %s\t%s\t%s\n", row.name.c_str(), row.sizeText.c_str(),
                  row.secondsText.c_str());
    }
  }
  return kExitOk;
}

int RunInfo(const std::string& name) {
  CRuvLib lib;
  RecordingListing listing;
  if (int status = LoadCard(lib, listing); status != kExitOk) return status;
  for (const ShownColumn& column : kShownColumns) {
    const CategoryListing& list = listing.categories[static_cast<size_t>(column.category)];
    for (const RecordingRow& row : list.rows) {
      if (row.name != name) continue;
      FileInfoRecord record;
      const auto category = static_cast<uint8_t>(column.category);
      FetchFileInfo(lib, category, row.rawName, record);
      for (const std::string& line : FileInfoMenuLines(category, row.name, record))
        std::printf("%s\n", line.c_str());
      return kExitOk;
    }
  }
  std::fprintf(stderr, "No recording named \"%s\" on the card.\n", name.c_str());
  return kExitUnknownName;
}
