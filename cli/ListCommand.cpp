// kolvex-cli list and info: the card's recordings as the window lists them, and one
// recording's details as its popup shows them.

#include <cstdio>
#include <string>

#include "app/Texts.h"
#include "app/listing/FileInfoMenu.h"
#include "app/listing/RecordingListing.h"
#include "cli/CardSession.h"
#include "cli/Commands.h"
#include "device/RuvLib.h"
#include "i18n/Translate.h"

int RunList() {
  CRuvLib lib;
  RecordingListing listing;
  if (int status = LoadCard(lib, listing); status != kExitOk) return status;
  for (const ShownColumn& column : kShownColumns) {
    const CategoryListing& list = listing.categories[static_cast<size_t>(column.category)];
    std::printf("[%s (%c)]\n%s\n", text::kCategoryCaptions[static_cast<size_t>(column.category)],
                column.letter, list.statusText.c_str());
    for (const RecordingRow& row : list.rows) {
      std::printf("  %s\t%s\t%s\n", Printable(row.name).c_str(), row.sizeText.c_str(),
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
  std::fprintf(stderr, "%s\n",
               Format(Translate("No recording named \"%s\" on the card."), Printable(name).c_str()).c_str());
  return kExitUnknownName;
}
