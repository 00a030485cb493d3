#include "cli/CardSession.h"

#include <cstdio>

#include "app/Texts.h"
#include "device/RuvLib.h"

bool OpenCard(CRuvLib& lib, uint8_t* driveNumber) {
  // The program's folder first, then the system's library search.
  if (lib.Load("") == 0) {
    std::fprintf(stderr, "%s: %s\n", text::kLibraryFailed, lib.LastError().c_str());
    return false;
  }
  uint8_t drive = 0;
  uint8_t deviceInfo[ruv::kDeviceInfoBytes] = {};
  lib.CheckDevice(&drive, deviceInfo);
  if (driveNumber != nullptr) *driveNumber = drive;
  if (drive == 0) {
    std::fprintf(stderr,
                 "%s\n"
                 "No recorder card is attached (the stand-in library reads the card image "
                 "named by RUVLIB_CARD).\n",
                 text::kNoCard);
    return false;
  }
  return true;
}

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

std::string Printable(const std::string& name) {
  std::string text = name;
  for (char& c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return text;
}
