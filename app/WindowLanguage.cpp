/*
 * Passes the catalog folders on with "ja" as the sole language.
 */
#include "app/WindowLanguage.h"

#include "i18n/Translate.h"

void UseWindowLanguage() {
  const auto folders = CatalogFolders();
  UseLanguages({"ja"}, folders);
}
