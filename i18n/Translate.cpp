/*
 * Picks one gettext catalog for the process and looks texts up in it. The locale variables and the
 * system's UI language become an ordered list of locales, each locale becomes a list of folder
 * names, and the first catalog that loads is published through a shared pointer. Until one is
 * published, texts come back in English.
 */
#include "i18n/Translate.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "i18n/MoCatalog.h"
#include "platform/Environment.h"
#include "platform/InstallLayout.h"
#include "platform/ProgramFolder.h"
#include "platform/UiLanguage.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kDomain = "kolvex.mo";

// g_catalogLock guards g_catalog, which UseLanguages replaces and Translate reads; a
// catalog itself never changes once published.
std::mutex g_catalogLock;
std::shared_ptr<const MoCatalog> g_catalog;

std::shared_ptr<const MoCatalog> CurrentCatalog() {
  // The lock covers only the copy of the pointer. The lookup then runs unlocked on the caller's
  // own reference, which keeps a catalog alive even if UseLanguages replaces it meanwhile.
  std::lock_guard<std::mutex> lock(g_catalogLock);
  return g_catalog;
}

std::string Variable(const char* name) { return EnvironmentText(name).value_or(""); }

// Splits "a:b::c" into its non-empty parts.
std::vector<std::string> SplitList(const std::string& list) {
  std::vector<std::string> parts;
  size_t start = 0;
  // The last part has no ':' after it, so `end` is clamped to the size and `start` moves one past
  // it, which ends the loop. For "ja:en" the parts are [0,2) and [3,5), then `start` is 6.
  while (start <= list.size()) {
    const size_t end = std::min(list.find(':', start), list.size());
    if (end > start) parts.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool Untranslated(const std::string& locale) {
  return locale.empty() || locale == "C" || locale == "POSIX" || locale.rfind("C.", 0) == 0;
}

}  // namespace

std::string Translate(const char* english) {
  if (const std::shared_ptr<const MoCatalog> catalog = CurrentCatalog()) {
    if (const std::string* translated = catalog->Find(english)) return *translated;
  }
  return english;
}

std::vector<std::string> LanguageFolderNames(const std::string& locale) {
  std::vector<std::string> names;
  auto add = [&names](const std::string& name) {
    // Each name is a prefix of the one before it, so equal names are always neighbours and
    // comparing with the last one is enough: "ja" gives just "ja".
    if (!name.empty() && (names.empty() || names.back() != name)) names.push_back(name);
  };
  add(locale);
  const std::string noModifier = locale.substr(0, locale.find('@'));
  add(noModifier);
  const std::string noCodeset = noModifier.substr(0, noModifier.find('.'));
  add(noCodeset);
  add(noCodeset.substr(0, noCodeset.find('_')));
  return names;
}

bool UseLanguages(const std::vector<std::string>& languages, const std::vector<fs::path>& folders) {
  std::shared_ptr<MoCatalog> found;
  for (const std::string& language : languages) {
    for (const std::string& name : LanguageFolderNames(language)) {
      // A name from the environment never leads outside the catalog folders.
      if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
          name == "." || name == "..") {
        continue;
      }
      // Every folder is tried for one name before a less specific name or the next language gets
      // its turn.
      for (const fs::path& folder : folders) {
        auto catalog = std::make_shared<MoCatalog>();
        if (catalog->LoadFile(folder / fs::u8path(name) / "LC_MESSAGES" / kDomain)) {
          found = std::move(catalog);
          break;
        }
      }
      if (found) break;
    }
    if (found) break;
  }
  std::lock_guard<std::mutex> lock(g_catalogLock);
  // When nothing loaded, this publishes null, so an earlier catalog is dropped and messages return
  // to English.
  g_catalog = std::move(found);
  return g_catalog != nullptr;
}

bool UseLanguages(const std::vector<std::string>& languages) {
  return UseLanguages(languages, CatalogFolders());
}

std::vector<fs::path> CatalogFolders() {
  const fs::path program = ProgramFolder();
  if (program.empty()) return {};
  return {MessageCatalogFolder(program)};
}

std::vector<std::string> MessageLanguages(const std::string& language, const std::string& lcAll,
                                          const std::string& lcMessages, const std::string& lang,
                                          const std::string& systemUiLanguage) {
  std::string locale = !lcAll.empty() ? lcAll : !lcMessages.empty() ? lcMessages : lang;
  if (locale.empty()) locale = systemUiLanguage;
  // Tested before LANGUAGE is looked at: with LANG=C and LANGUAGE=ja the result is empty. The UI
  // language replaces only a missing locale, never "C".
  if (Untranslated(locale)) return {};
  std::vector<std::string> languages = SplitList(language);
  languages.push_back(locale);
  return languages;
}

std::vector<std::string> UserMessageLanguages() {
  return MessageLanguages(Variable("LANGUAGE"), Variable("LC_ALL"), Variable("LC_MESSAGES"),
                          Variable("LANG"), SystemUiLanguage());
}
