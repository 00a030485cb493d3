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

namespace {

// The details the window's popup shows, each with a label in the user's language.
std::vector<std::string> DetailLines(char letter, const std::string& shownName,
                                     const FileInfoRecord& record) {
  constexpr int kFront = FileInfoRecord::kFront;
  constexpr int kRear = FileInfoRecord::kRear;
  // The labels are the window's popup's, from one place; the values keep their units.
  auto line = [](FileInfoField field, const std::string& value) {
    return FileInfoLabel(field) + ": " + value;
  };
  auto megabytes = [&record](int camera) {
    return Format("%d MiB", static_cast<int>(record.sizeBytes(camera) >> 20));
  };
  auto picture = [&record](int camera) {
    return Format("%d x %d", static_cast<int>(record.width(camera)),
                  static_cast<int>(record.height(camera)));
  };
  return {
      line(FileInfoField::Name, shownName),
      Format(Translate("Category: %c"), letter),
      line(FileInfoField::FrontFrames, Format("%d", static_cast<int>(record.count(kFront)))),
      line(FileInfoField::RearFrames, Format("%d", static_cast<int>(record.count(kRear)))),
      line(FileInfoField::FrontData, megabytes(kFront)),
      line(FileInfoField::RearData, megabytes(kRear)),
      line(FileInfoField::FrameRate, Format("%d fps", static_cast<int>(record.fps(kFront)))),
      line(FileInfoField::GSensor, Format("%d", static_cast<int>(record.gSensor()))),
      line(FileInfoField::FrontPicture, picture(kFront)),
      line(FileInfoField::RearPicture, picture(kRear)),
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
    if (!list.totalSeconds) {
      text += Translate(
                  "The lengths the device library reported for this list add up beyond the "
                  "total's range: the total time is not known.") +
              "\n";
    }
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
  if (const std::optional<ShownRecording> shown = FindShownRecording(listing, name)) {
    const RecordingRow& row = *shown->row;
    FileInfoRecord record;
    FetchFileInfo(lib, static_cast<uint8_t>(shown->column.category), row.rawName, record);
    for (const std::string& line : DetailLines(shown->column.letter, Printable(row.name), record))
      PrintLine(stdout, line);
    return kExitOk;
  }
  PrintLine(stderr,
            Format(Translate("No recording named \"%s\" on the card."), Printable(name).c_str()));
  return kExitUnknownName;
}
