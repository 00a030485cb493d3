#include "export/SavedRecording.h"

#include <system_error>

#include "device/FileInfoRecord.h"
#include "device/RecordingCategory.h"
#include "device/RuvLib.h"
#include "export/RecordingConverter.h"
#include "platform/TextEncoding.h"

namespace fs = std::filesystem;

fs::path SavedFilePath(const fs::path& folder, const std::string& utf8Name, int camera,
                       ExportFormat format) {
  return folder / fs::u8path(utf8Name + (camera == FileInfoRecord::kFront ? "_F" : "_R") +
                             FileExtension(format));
}

bool IsRecordingSaved(CRuvLib& lib, const fs::path& folder, const std::string& name,
                      ExportFormat format) {
  const auto category = name.empty() ? std::nullopt : CategoryFromLetter(name[0]);
  if (!category) return false;
  const std::string utf8Name = Cp932ToUtf8(name);
  if (!CheckOutputName(utf8Name).empty()) return false;

  FileInfoRecord info;
  info.Clear();
  if (lib.GetFileInfo(static_cast<uint8_t>(*category), name.c_str(), &info) == 0) return false;
  bool anyVideo = false;
  for (int camera : {FileInfoRecord::kFront, FileInfoRecord::kRear}) {
    // A camera counts as filmed unless the card says so twice (no frames, no bytes).
    if (info.count(camera) == 0 && info.sizeBytes(camera) == 0) continue;
    anyVideo = true;
    std::error_code ec;
    if (!fs::is_regular_file(SavedFilePath(folder, utf8Name, camera, format), ec)) return false;
  }
  return anyVideo;
}
