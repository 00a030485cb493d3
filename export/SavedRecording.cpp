#include "export/SavedRecording.h"

#include <map>

#include "device/FileInfoRecord.h"
#include "device/RecordingCategory.h"
#include "device/RuvBinding.h"
#include "export/OutputNames.h"

namespace fs = std::filesystem;

bool IsRecordingSaved(CRuvLib& lib, const FolderListing& listing, const std::string& name,
                      ExportFormat format) {
  const OutputName output = OutputNameOf(name);
  if (!output.category || !output.refusal.empty()) return false;
  FileInfoRecord info;
  const bool known = FetchFileInfo(lib, static_cast<uint8_t>(*output.category), name, info) != 0;
  return IsRecordingSaved(listing, name, known ? std::optional(info) : std::nullopt, format);
}

bool IsRecordingSaved(const FolderListing& listing, const std::string& name,
                      const std::optional<FileInfoRecord>& info, ExportFormat format) {
  const OutputName output = OutputNameOf(name);
  if (!output.category || !output.refusal.empty() || !info) return false;
  if (CaseTwinInFolder(listing, output.utf8, format)) return false;
  bool anyVideo = false;
  for (int camera : {FileInfoRecord::kFront, FileInfoRecord::kRear}) {
    if (!info->filmed(camera)) continue;
    anyVideo = true;
    const std::string file = SavedFilePath({}, output.utf8, camera, format).u8string();
    if (!listing.HoldsRegularFile(file)) return false;
  }
  return anyVideo;
}

bool IsRecordingSaved(CRuvLib& lib, const fs::path& folder, const std::string& name,
                      ExportFormat format) {
  return IsRecordingSaved(lib, FolderListing::Read(folder), name, format);
}

std::optional<std::string> CaseTwinInFolder(const FolderListing& listing,
                                            const std::string& utf8Stem, ExportFormat format) {
  for (const std::string& file : FinalFileNames(utf8Stem, format)) {
    if (std::optional<std::string> twin = listing.CaseTwinOf(file)) return twin;
  }
  return std::nullopt;
}

std::vector<bool> ListedMoreThanOnce(const std::vector<std::string>& names) {
  std::map<std::string, int> count;
  for (const std::string& name : names) ++count[name];
  std::vector<bool> repeated;
  repeated.reserve(names.size());
  for (const std::string& name : names) repeated.push_back(count[name] > 1);
  return repeated;
}
