#include "cli/CardSession.h"

#include <cstdio>

#include "app/Texts.h"
#include "device/RuvLib.h"
#include "i18n/Translate.h"

bool BindLibrary(CRuvLib& lib) {
  // The program's folder first, then the system's library search.
  if (lib.Load("") != 0) return true;
  std::fprintf(stderr, "%s: %s\n", text::kLibraryFailed, lib.LastError().c_str());
  return false;
}

bool OpenCard(CRuvLib& lib, uint8_t* driveNumber) {
  if (!BindLibrary(lib)) return false;
  uint8_t drive = 0;
  uint8_t deviceInfo[ruv::kDeviceInfoBytes] = {};
  lib.CheckDevice(&drive, deviceInfo);
  if (driveNumber != nullptr) *driveNumber = drive;
  if (drive == 0) {
    // The window's fixed text, then our own explanation.
    std::fprintf(stderr, "%s\n%s\n", text::kNoCard,
                 Translate("No recorder card is attached (the stand-in library reads the card "
                           "image named by RUVLIB_CARD).")
                     .c_str());
    return false;
  }
  return true;
}

int LoadCard(CRuvLib& lib, RecordingListing& listing) {
  if (!OpenCard(lib)) return lib.IsBound() ? kExitNoCard : kExitNoLibrary;
  PartitionSizes partitions;
  const ListingResult result = LoadRecordingListing(lib, partitions, listing);
  if (result == ListingResult::Loaded) return kExitOk;
  std::fprintf(stderr, "%s\n", ListingFailureText(result).c_str());
  return kExitFailed;
}

std::string ListingFailureText(ListingResult result) {
  switch (result) {
    case ListingResult::Loaded: return "";
    case ListingResult::OutOfMemory: return Translate("The recording lists do not fit in memory.");
    case ListingResult::Overflow:
      return Translate("The device library reported totals beyond their range.");
  }
  return Translate("The recording lists could not be loaded.");
}

std::string Printable(const std::string& name) {
  std::string text = name;
  for (char& c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return text;
}
