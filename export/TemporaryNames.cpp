/*
 * Walks one folder, not its subfolders, and tries removal only where an entry's name maps back to
 * an export's final name.
 */
#include "export/TemporaryNames.h"

#include <optional>
#include <system_error>

#include "export/OutputNames.h"
#include "platform/OutputFile.h"

namespace fs = std::filesystem;

int RemoveAbandonedTemporaryFiles(const fs::path& folder) {
  int removed = 0;
  std::error_code ec;
  fs::directory_iterator entries(folder, ec);
  // An unreadable folder or a failed step ends the loop without throwing.
  for (; !ec && entries != fs::directory_iterator(); entries.increment(ec)) {
    const fs::path name = entries->path().filename();
    const std::optional<fs::path> finalName = FinalNameOfTemporary(name);
    if (!finalName || !MayBeExportFileName(*finalName)) continue;
    if (RemoveAbandonedFile(entries->path(), kAbandonedFileAge)) ++removed;
  }
  return removed;
}
