#include "export/SavedRecording.h"

#include <system_error>

#include "device/FileInfoRecord.h"
#include "device/RecordingCategory.h"
#include "device/RuvBinding.h"
#include "export/OutputNames.h"

namespace fs = std::filesystem;

bool IsRecordingSaved(CRuvLib& lib, const fs::path& folder, const std::string& name,
                      ExportFormat format) {
  const OutputName output = OutputNameOf(name);
  if (!output.category || !output.refusal.empty()) return false;
  const auto category = output.category;
  const std::string& utf8Name = output.utf8;

  FileInfoRecord info;
  if (FetchFileInfo(lib, static_cast<uint8_t>(*category), name, info) == 0) return false;
  bool anyVideo = false;
  for (int camera : {FileInfoRecord::kFront, FileInfoRecord::kRear}) {
    if (!info.filmed(camera)) continue;
    anyVideo = true;
    std::error_code ec;
    if (!fs::is_regular_file(SavedFilePath(folder, utf8Name, camera, format), ec)) return false;
  }
  return anyVideo;
}
