/*
 * Derives the catalog folder beside the program's: /opt/x/bin gives /opt/x/share/locale.
 */
#include "platform/InstallLayout.h"

std::filesystem::path MessageCatalogFolder(const std::filesystem::path& programFolder) {
  return (programFolder.parent_path() / "share" / "locale").lexically_normal();
}
