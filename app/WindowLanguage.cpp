/*
 * Gives both translation paths the same catalog folders; the lookup prefixes must be registered
 * before AddCatalog, which searches them for the catalog when called.
 */
#include "app/WindowLanguage.h"

#include <wx/translation.h>

#include "i18n/Translate.h"

void UseWindowLanguage() {
  const auto folders = CatalogFolders();
  UseLanguages({"ja"}, folders);
  for (const auto& folder : folders) {
    wxFileTranslationsLoader::AddCatalogLookupPathPrefix(wxString::FromUTF8(folder.u8string()));
  }
  auto* translations = new wxTranslations;
  translations->SetLanguage("ja");
  translations->AddCatalog("kolvex");
  wxTranslations::Set(translations);  // owns it, and deletes the one before
}
