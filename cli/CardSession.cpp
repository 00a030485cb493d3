/*
 * Takes a command from an unbound library to loaded recording lists, with a message on standard
 * error for a step that fails. LoadCard calls OpenCard, which calls BindLibrary; the first failure
 * ends the chain after printing its own text, and LoadCard turns the outcome into an exit status.
 * FindShownRecording then searches the filled listing without touching the library or the card.
 */
#include "cli/CardSession.h"

#include <cstdio>

#include "cli/Output.h"
#include "core/BindingFailureText.h"
#include "device/RuvBinding.h"
#include "i18n/Translate.h"
#include "platform/Privileges.h"

bool BindLibrary(CRuvLib& lib) {
  // The program's folder first, then the system's library search.
  if (lib.Load("") != 0) return true;
  // One line, as the window's: what is wrong and what to do; the loader's own words
  // only where the library file is there but refused.
  PrintLine(stderr, BindingFailureText(lib.Failure()));
  return false;
}

std::vector<std::string> NoCardLines(bool lacksAdministratorRights, bool standInLibrary) {
  std::vector<std::string> lines{Translate("The SD card cannot be recognized.")};
  if (lacksAdministratorRights) {
    lines.push_back(
        Translate("The device library reads the card's disk directly, which Windows "
                  "allows only to administrators: run kolvex-cli from a command "
                  "prompt opened with \"Run as administrator\"."));
  }
  if (standInLibrary) {
    lines.push_back(
        Translate("The stand-in device library is loaded: it reads the card image "
                  "named by RUVLIB_CARD, which is not set, missing or no card image."));
  }
  return lines;
}

bool OpenCard(CRuvLib& lib, uint8_t* driveNumber) {
  if (!BindLibrary(lib)) return false;
  uint8_t drive = 0;
  uint8_t deviceInfo[ruv::kDeviceInfoBytes] = {};
  lib.CheckDevice(&drive, deviceInfo);
  // Stored before the test for 0, so the caller gets 0 when no card is attached; if binding
  // failed, its variable is left untouched.
  if (driveNumber != nullptr) *driveNumber = drive;
  if (drive == 0) {
    for (const std::string& line : NoCardLines(LacksAdministratorRights(), lib.IsStandIn()))
      PrintLine(stderr, line);
    return false;
  }
  return true;
}

int LoadCard(CRuvLib& lib, RecordingListing& listing) {
  // OpenCard answers false for both failures, so the library's bound state tells a missing card
  // from a missing library.
  if (!OpenCard(lib)) return lib.IsBound() ? kExitNoCard : kExitNoLibrary;
  PartitionSizes partitions;
  const ListingResult result = LoadRecordingListing(lib, partitions, listing);
  if (result == ListingResult::Loaded) return kExitOk;
  PrintLine(stderr, ListingFailureText(result));
  return kExitFailed;
}

std::string ListingFailureText(ListingResult result) {
  switch (result) {
    case ListingResult::Loaded: return "";
    case ListingResult::OutOfMemory: return Translate("The recording lists do not fit in memory.");
    case ListingResult::Overflow:
      return Translate("The device library reported totals beyond their range.");
  }
  // Reached by a result that has no case above.
  return Translate("The recording lists could not be loaded.");
}

std::optional<ShownRecording> FindShownRecording(const RecordingListing& listing,
                                                 const std::string& typed) {
  // The first pass compares printable forms across all columns before the second tries raw names,
  // so a printable match in column M beats a raw match in E.
  for (const bool asShown : {true, false}) {
    for (const ShownColumn& column : kShownColumns) {
      for (const RecordingRow& row :
           listing.categories[static_cast<size_t>(column.category)].rows) {
        // The result points into the listing's rows, so it must not outlive them.
        if ((asShown ? Printable(row.name) : row.name) == typed)
          return ShownRecording{&row, column};
      }
    }
  }
  return std::nullopt;
}
