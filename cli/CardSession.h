#pragma once
// What every kolvex-cli command shares: opening the card (bind the device library,
// check that a card is attached, load the lists as the window would), the exit
// statuses, and a typed name found as it was shown.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/Printable.h"
#include "core/RecordingListing.h"
#include "device/RecordingCategory.h"

class CRuvLib;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // a recording was not saved, or the lists did not load
constexpr int kExitNoLibrary = 2;
constexpr int kExitNoCard = 3;
constexpr int kExitUnknownName = 4;
constexpr int kExitUsage = 64;  // the command line cannot be used (EX_USAGE of sysexits.h)

// The four shown lists in the window's column order; the two parking lists share a
// caption in the window, so the letter tells them apart on the terminal.
struct ShownColumn {
  RecordingCategory category;
  char letter;
};
constexpr ShownColumn kShownColumns[] = {
    {RecordingCategory::Event, 'E'},
    {RecordingCategory::Continuous, 'R'},
    {RecordingCategory::ParkingP, 'P'},
    {RecordingCategory::ParkingM, 'M'},
};

// Binds the device library from the program's folder or the system's search. On failure
// prints one line to standard error that says what is wrong and what to do, and returns
// false.
bool BindLibrary(CRuvLib& lib);

// Binds the library and checks the card. On failure prints a clear message to
// standard error and returns false.
bool OpenCard(CRuvLib& lib, uint8_t* driveNumber = nullptr);

// What to tell the user when no card is attached: that line, then why it may be so:
// without administrator rights the maker's library cannot read the card's disk, and the
// stand-in library reads only the card image RUVLIB_CARD names.
std::vector<std::string> NoCardLines(bool lacksAdministratorRights, bool standInLibrary);

// OpenCard, then the lists as the window loads them. Returns an exit status.
int LoadCard(CRuvLib& lib, RecordingListing& listing);

// Why a load of the lists failed, for the user; empty for Loaded.
std::string ListingFailureText(ListingResult result);

// A shown recording and the column that lists it.
struct ShownRecording {
  const RecordingRow* row = nullptr;
  ShownColumn column{};
};

// The first recording of the shown lists, in column order, that `typed` names: as
// kolvex-cli shows it (Printable), else by the name's own bytes (in UTF-8). The shown form
// comes first, so that a shown name always finds the recording shown with it. Nothing
// when none does.
std::optional<ShownRecording> FindShownRecording(const RecordingListing& listing,
                                                 const std::string& typed);
