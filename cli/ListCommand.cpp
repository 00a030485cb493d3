// kolvex-cli list and info: the card's recordings as the window lists them, and one
// recording's details with labels of our own.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/CardSession.h"
#include "cli/Commands.h"
#include "cli/Output.h"
#include "core/FileInfoMenu.h"
#include "core/RecordingListing.h"
#include "core/Texts.h"
#include "device/RuvBinding.h"
#include "i18n/Translate.h"

int RunList() {
  CRuvLib lib;
  RecordingListing listing;
  if (int status = LoadCard(lib, listing); status != kExitOk) return status;
  // The whole listing is gathered and written in one call, after the card has loaded, so a failed
  // load leaves standard output without a partial list.
  std::string text;
  for (const ShownColumn& column : kShownColumns) {
    // kShownColumns sets the order of the lists, while listing.categories and the captions are
    // indexed by the category's number; the two orders need not agree.
    const CategoryListing& list = listing.categories[static_cast<size_t>(column.category)];
    text += Format("[%s (%c)]\n%s\n", text::kCategoryCaptions[static_cast<size_t>(column.category)],
                   column.letter, list.statusText.c_str());
    if (!list.totalSeconds) {
      text += Translate(
                  "The lengths the device library reported for this list add up beyond the "
                  "total's range: the total time is not known.") +
              "\n";
    }
    for (const RecordingRow& row : list.rows) {
      // Tabs part the name, size and length, so a script can split the fields.
      text += Format("  %s\t%s\t%s\n", Printable(row.name).c_str(), row.sizeText.c_str(),
                     row.secondsText.c_str());
    }
  }
  WriteText(stdout, text);
  return kExitOk;
}

int RunInfo(const std::string& name) {
  CRuvLib lib;
  RecordingListing listing;
  if (int status = LoadCard(lib, listing); status != kExitOk) return status;
  if (const std::optional<ShownRecording> shown = FindShownRecording(listing, name)) {
    const RecordingRow& row = *shown->row;
    FileInfoRecord record;
    // The device is asked by rawName, the printed lines carry the shown name; the user's `name`
    // serves only to find the row.
    FetchFileInfo(lib, static_cast<uint8_t>(shown->column.category), row.rawName, record);
    for (const std::string& line : FileInfoTerminalLines(shown->column.letter, row.name, record))
      PrintLine(stdout, line);
    return kExitOk;
  }
  // Goes to standard error with a status of its own, so a script can tell an unknown name from a
  // card that failed to load.
  PrintLine(stderr,
            Format(Translate("No recording named \"%s\" on the card."), Printable(name).c_str()));
  return kExitUnknownName;
}
