#include "core/FileInfoMenu.h"

#include "common/Format.h"
#include "device/RuvBinding.h"

namespace {

// The device's own labels, '?' characters included.
constexpr const char* kHeaderLines[] = {
    "                   ??? ?? ?? ??                  ",
    "                   ?? ?? ?? ??                  ",
    "                   ?? ?? ?? ??                  ",
    "                   ?? ??? ?? ?? ??                  ",
    "                   ?? ?? ?? ??                  ",
};

}  // namespace

const char* FileInfoHeaderLine(int category) {
  if (category < 0 || category >= static_cast<int>(std::size(kHeaderLines))) return nullptr;
  return kHeaderLines[category];
}

std::vector<std::string> FileInfoMenuLines(int category, const std::string& displayName,
                                           const FileInfoRecord& record) {
  constexpr int kFront = FileInfoRecord::kFront;
  constexpr int kRear = FileInfoRecord::kRear;
  std::vector<std::string> lines;
  lines.reserve(11);
  lines.emplace_back(51, '_');
  if (const char* header = FileInfoHeaderLine(category)) lines.emplace_back(header);
  lines.push_back(Format("????? : %s", displayName.c_str()));
  lines.push_back(Format("?????? : %d", static_cast<int>(record.count(kFront))));
  lines.push_back(Format("?????? : %d", static_cast<int>(record.count(kRear))));
  lines.push_back(Format("???? : %dM", static_cast<int>(record.sizeBytes(kFront) >> 20)));
  lines.push_back(Format("???? : %dM", static_cast<int>(record.sizeBytes(kRear) >> 20)));
  lines.push_back(Format("Fps : %d", static_cast<int>(record.fps(kFront))));
  lines.push_back(Format("G-Sen : %d", static_cast<int>(record.gSensor())));
  lines.push_back(Format("????? : %d x %d", static_cast<int>(record.width(kFront)),
                         static_cast<int>(record.height(kFront))));
  lines.push_back(Format("????? : %d x %d", static_cast<int>(record.width(kRear)),
                         static_cast<int>(record.height(kRear))));
  return lines;
}

int FetchFileInfo(CRuvLib& lib, uint8_t category, const std::string& rawName,
                  FileInfoRecord& record) {
  // Cleared first: a library that fills nothing must not show stale or random bytes.
  record.Clear();
  return lib.GetFileInfo(category, rawName.c_str(), &record);
}
