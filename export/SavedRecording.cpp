/*
 * Decides whether a recording is already exported by asking the card which cameras filmed and
 * looking for the final file of each, giving up at the first one missing.
 */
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
  info.Clear();
  if (lib.GetFileInfo(static_cast<uint8_t>(*category), name.c_str(), &info) == 0) return false;
  // Without this flag a recording with no video would leave the loop with nothing missing and
  // count as saved.
  bool anyVideo = false;
  for (int camera : {FileInfoRecord::kFront, FileInfoRecord::kRear}) {
    // A camera counts as filmed unless the card says so twice (no frames, no bytes).
    if (info.count(camera) == 0 && info.sizeBytes(camera) == 0) continue;
    anyVideo = true;
    std::error_code ec;
    // With `ec` a path that cannot be examined counts as not saved instead of throwing.
    if (!fs::is_regular_file(SavedFilePath(folder, utf8Name, camera, format), ec)) return false;
  }
  return anyVideo;
}
