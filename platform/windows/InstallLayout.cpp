/*
 * Places the message catalogs in "locale" directly under the program folder.
 */
#include "platform/InstallLayout.h"

std::filesystem::path MessageCatalogFolder(const std::filesystem::path& programFolder) {
  return (programFolder / "locale").lexically_normal();
}
