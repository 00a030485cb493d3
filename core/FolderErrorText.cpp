/*
 * Words a FolderError as one sentence that names the folder asked for and, for the kinds with a
 * sentence of their own, the part of the path that stands in the way. Other and None leave the
 * switch and get the system's text instead.
 */
#include "core/FolderErrorText.h"

#include "i18n/Translate.h"
#include "platform/Folders.h"

std::string FolderErrorText(const std::filesystem::path& folder, const FolderError& error) {
  const std::string shown = folder.u8string();
  const std::string where = error.where.u8string();
  switch (error.kind) {
    case FolderError::Kind::PathNotFound:
      // A root name with nothing after the root, such as "Z:\" on Windows, means the drive itself
      // was not found; root_name() then shows just "Z:".
      if (error.where.has_root_name() && !error.where.has_relative_path()) {
        return Format(Translate("Cannot create the output folder %s: there is no drive %s."),
                      shown.c_str(), error.where.root_name().u8string().c_str());
      }
      return Format(Translate("Cannot create the output folder %s: %s does not exist."),
                    shown.c_str(), where.c_str());
    case FolderError::Kind::NotAFolder:
      return Format(Translate("Cannot create the output folder %s: %s is a file, not a folder."),
                    shown.c_str(), where.c_str());
    case FolderError::Kind::AccessDenied:
      return Format(Translate("Cannot create the output folder %s: no permission to create a "
                              "folder in %s."),
                    shown.c_str(), where.c_str());
    case FolderError::Kind::Other:
    case FolderError::Kind::None: break;
  }
  return Format(Translate("Cannot create the output folder %s: %s"), shown.c_str(),
                error.systemText.c_str());
}
