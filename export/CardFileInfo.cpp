/*
 * Answers live in a map: no entry means not asked yet, an empty one means asked without result.
 */
#include "export/CardFileInfo.h"

#include "device/RecordingCategory.h"
#include "device/RuvBinding.h"

const std::optional<FileInfoRecord>& CardFileInfo::Of(const std::string& name) {
  const auto known = m_known.find(name);
  if (known != m_known.end()) return known->second;
  // Inserted empty before asking, so a failed question is not repeated.
  std::optional<FileInfoRecord>& info = m_known[name];
  const std::optional<RecordingCategory> category = CategoryOfName(name);
  FileInfoRecord record;
  if (category && FetchFileInfo(m_lib, static_cast<uint8_t>(*category), name, record) != 0) {
    info = record;
  }
  return info;
}

const std::optional<FileInfoRecord>* CardFileInfo::Known(const std::string& name) const {
  const auto known = m_known.find(name);
  // Points into the map: Forget invalidates it, later insertions do not.
  return known == m_known.end() ? nullptr : &known->second;
}
