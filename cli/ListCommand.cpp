// kolvex-cli list and info: the card's recordings as the window lists them, and one
// recording's details with labels of our own.

#include <cstdio>
#include <string>
#include <vector>

#include "core/Texts.h"
#include "core/FileInfoMenu.h"
#include "core/RecordingListing.h"
#include "cli/CardSession.h"
#include "cli/Commands.h"
#include "cli/Output.h"
#include "device/RuvBinding.h"
#include "i18n/Translate.h"

namespace {

// The details the window's popup shows, each with a label in the user's language.
std::vector<std::string> DetailLines(char letter, const std::string& shownName,
                                     const FileInfoRecord& record) {
  constexpr int kFront = FileInfoRecord::kFront;
  constexpr int kRear = FileInfoRecord::kRear;
  auto megabytes = [&record](int camera) { return static_cast<int>(record.sizeBytes(camera) >> 20); };
  return {
      Format(Translate("Name: %s"), shownName.c_str()),
      Format(Translate("Category: %c"), letter),
      Format(Translate("Front camera frames: %d"), static_cast<int>(record.count(kFront))),
      Format(Translate("Rear camera frames: %d"), static_cast<int>(record.count(kRear))),
      Format(Translate("Front camera data: %d MiB"), megabytes(kFront)),
      Format(Translate("Rear camera data: %d MiB"), megabytes(kRear)),
      Format(Translate("Frame rate: %d fps"), static_cast<int>(record.fps(kFront))),
      Format(Translate("G-sensor: %d"), static_cast<int>(record.gSensor())),
      Format(Translate("Front picture: %d x %d"), static_cast<int>(record.width(kFront)),
             static_cast<int>(record.height(kFront))),
      Format(Translate("Rear picture: %d x %d"), static_cast<int>(record.width(kRear)),
             static_cast<int>(record.height(kRear))),
  };
}

}  // namespace

int RunList() {
  CRuvLib lib;
  RecordingListing listing;
  if (int status = LoadCard(lib, listing); status != kExitOk) return status;
  std::string text;
  for (const ShownColumn& column : kShownColumns) {
    const CategoryListing& list = listing.categories[static_cast<size_t>(column.category)];
    text += Format("[%s (%c)]\n%s\n", text::kCategoryCaptions[static_cast<size_t>(column.category)],
                   column.letter, list.statusText.c_str());
    for (const RecordingRow& row : list.rows) {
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
  for (const ShownColumn& column : kShownColumns) {
    const CategoryListing& list = listing.categories[static_cast<size_t>(column.category)];
    for (const RecordingRow& row : list.rows) {
      if (row.name != name) continue;
      FileInfoRecord record;
      FetchFileInfo(lib, static_cast<uint8_t>(column.category), row.rawName, record);
      for (const std::string& line : DetailLines(column.letter, Printable(row.name), record))
        PrintLine(stdout, line);
      return kExitOk;
    }
  }
  PrintLine(stderr, Format(Translate("No recording named \"%s\" on the card."), Printable(name).c_str()));
  return kExitUnknownName;
}
