/*
 * Builds a recording's detail lines in one function, DetailLines, and lets a DetailsForm decide
 * the separator, the units and the labels. The popup puts a rule of underscores and the category's
 * header before them, while the terminal form slips a category line in after the name. Labels sit
 * in a constant table and go through Translate at each call.
 */
#include "core/FileInfoMenu.h"

#include <iterator>

#include "common/Format.h"
#include "core/Printable.h"
#include "core/Texts.h"
#include "i18n/Translate.h"

namespace {

// By FileInfoField.
constexpr const char* kLabels[] = {
    TranslateLater("Name"),
    TranslateLater("Front camera frames"),
    TranslateLater("Rear camera frames"),
    TranslateLater("Front camera data"),
    TranslateLater("Rear camera data"),
    TranslateLater("Frame rate"),
    TranslateLater("G-sensor"),
    TranslateLater("Front picture"),
    TranslateLater("Rear picture"),
};
// FileInfoLabel indexes the table by the field's value, so RearPicture must stay the last field.
// The check compares the number of labels, not their order.
static_assert(std::size(kLabels) == static_cast<size_t>(FileInfoField::RearPicture) + 1,
              "one label per field");

constexpr int kCategoryCount = static_cast<int>(std::size(text::kCategoryCaptions));

// How one form writes its lines: what stands between label and value, how a size in
// MiB and the frame rate are written, and whether the device's own labels are kept.
struct DetailsForm {
  const char* separator;
  // This and frameRate are Format patterns that must each take exactly one int, since DetailLines
  // casts the value to that.
  const char* megabytes;
  const char* frameRate;
  bool deviceLabels;
};

// A rate of 30 becomes "Fps : 30" in the first form and, before translation, "Frame rate: 30 fps"
// in the second.
constexpr DetailsForm kPopupForm{" : ", "%dM", "%d", true};
constexpr DetailsForm kTerminalForm{": ", "%d MiB", "%d fps", false};

std::vector<std::string> DetailLines(const DetailsForm& form, const std::string& utf8Name,
                                     const FileInfoRecord& record) {
  constexpr int kFront = FileInfoRecord::kFront;
  constexpr int kRear = FileInfoRecord::kRear;
  auto line = [&form](FileInfoField field, const std::string& value) {
    return FileInfoLabel(field) + form.separator + value;
  };
  auto number = [](long value) { return Format("%ld", value); };
  auto megabytes = [&](int camera) {
    // The shift drops whatever is below a whole MiB: 1,572,864 bytes show as 1, and 1,048,575 as
    // 0.
    return Format(form.megabytes, static_cast<int>(record.sizeBytes(camera) >> 20));
  };
  auto picture = [&](int camera) {
    return Format("%d x %d", static_cast<int>(record.width(camera)),
                  static_cast<int>(record.height(camera)));
  };
  const std::string frameRate = Format(form.frameRate, static_cast<int>(record.fps(kFront)));
  const std::string gSensor = number(record.gSensor());
  return {
      line(FileInfoField::Name, Printable(utf8Name)),
      line(FileInfoField::FrontFrames, number(record.count(kFront))),
      line(FileInfoField::RearFrames, number(record.count(kRear))),
      line(FileInfoField::FrontData, megabytes(kFront)),
      line(FileInfoField::RearData, megabytes(kRear)),
      // The popup keeps the device's own labels, readable as they are.
      form.deviceLabels ? "Fps : " + frameRate : line(FileInfoField::FrameRate, frameRate),
      form.deviceLabels ? "G-Sen : " + gSensor : line(FileInfoField::GSensor, gSensor),
      line(FileInfoField::FrontPicture, picture(kFront)),
      line(FileInfoField::RearPicture, picture(kRear)),
  };
}

}  // namespace

std::string FileInfoLabel(FileInfoField field) {
  return Translate(kLabels[static_cast<size_t>(field)]);
}

std::string FileInfoHeaderLine(int category) {
  // Tested before the captions are indexed; FileInfoMenuLines takes the empty answer as the sign
  // to leave the header out.
  if (category < 0 || category >= kCategoryCount) return {};
  return std::string(19, ' ') + text::kCategoryCaptions[category] + text::kDetailsHeading +
         std::string(18, ' ');
}

std::vector<std::string> FileInfoMenuLines(int category, const std::string& utf8Name,
                                           const FileInfoRecord& record) {
  std::vector<std::string> lines{std::string(51, '_')};
  if (std::string header = FileInfoHeaderLine(category); !header.empty())
    lines.push_back(std::move(header));
  // The temporary vector lives until the loop ends, so its strings can be moved out instead of
  // copied.
  for (std::string& line : DetailLines(kPopupForm, utf8Name, record))
    lines.push_back(std::move(line));
  return lines;
}

std::vector<std::string> FileInfoTerminalLines(char categoryLetter, const std::string& utf8Name,
                                               const FileInfoRecord& record) {
  std::vector<std::string> lines = DetailLines(kTerminalForm, utf8Name, record);
  // DetailLines puts the name first and never returns an empty list, so begin() + 1 is a valid
  // place right after the name.
  lines.insert(lines.begin() + 1, Format(Translate("Category: %c"), categoryLetter));
  return lines;
}
