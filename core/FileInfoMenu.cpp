#include "core/FileInfoMenu.h"

#include <iterator>

#include "common/Format.h"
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
static_assert(std::size(kLabels) == static_cast<size_t>(FileInfoField::RearPicture) + 1,
              "one label per field");

constexpr int kCategoryCount = static_cast<int>(std::size(text::kCategoryCaptions));

std::string Labelled(FileInfoField field, const std::string& value) {
  return FileInfoLabel(field) + " : " + value;
}

}  // namespace

std::string FileInfoLabel(FileInfoField field) {
  return Translate(kLabels[static_cast<size_t>(field)]);
}

std::string FileInfoHeaderLine(int category) {
  if (category < 0 || category >= kCategoryCount) return {};
  return std::string(19, ' ') + text::kCategoryCaptions[category] + text::kDetailsHeading +
         std::string(18, ' ');
}

std::vector<std::string> FileInfoMenuLines(int category, const std::string& displayName,
                                           const FileInfoRecord& record) {
  constexpr int kFront = FileInfoRecord::kFront;
  constexpr int kRear = FileInfoRecord::kRear;
  auto number = [](long value) { return Format("%ld", value); };
  auto megabytes = [&](int camera) {
    return Format("%dM", static_cast<int>(record.sizeBytes(camera) >> 20));
  };
  auto picture = [&](int camera) {
    return Format("%d x %d", static_cast<int>(record.width(camera)),
                  static_cast<int>(record.height(camera)));
  };
  std::vector<std::string> lines;
  lines.reserve(11);
  lines.emplace_back(51, '_');
  if (std::string header = FileInfoHeaderLine(category); !header.empty())
    lines.push_back(std::move(header));
  lines.push_back(Labelled(FileInfoField::Name, displayName));
  lines.push_back(Labelled(FileInfoField::FrontFrames, number(record.count(kFront))));
  lines.push_back(Labelled(FileInfoField::RearFrames, number(record.count(kRear))));
  lines.push_back(Labelled(FileInfoField::FrontData, megabytes(kFront)));
  lines.push_back(Labelled(FileInfoField::RearData, megabytes(kRear)));
  // The device's own labels, readable as they are.
  lines.push_back(Format("Fps : %d", static_cast<int>(record.fps(kFront))));
  lines.push_back(Format("G-Sen : %d", static_cast<int>(record.gSensor())));
  lines.push_back(Labelled(FileInfoField::FrontPicture, picture(kFront)));
  lines.push_back(Labelled(FileInfoField::RearPicture, picture(kRear)));
  return lines;
}
