#pragma once
// Our own messages in the user's language: the English text stays in the source and
// its translation comes from the gettext catalog "kolvex" (po/ja.po, compiled into
// <catalog folder>/<language>/LC_MESSAGES/kolvex.mo). The window's and the device's fixed
// texts are never translated: they are the same in every language.
//
// Threads: UseLanguages replaces the catalog under a lock; Translate may run on any
// thread at any time and sees either the old catalog or the new one whole.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Format.h"

// The translation of `english` in the catalog in use, or `english` itself. A text with
// printf conversions gets only a translation with the same conversions, so formatting
// it with the English text's arguments is always safe.
std::string Translate(const char* english);

// Marks a text for the catalog where it is written down; Translate turns it into the
// user's language where it is used.
constexpr const char* TranslateLater(const char* english) { return english; }

// Uses the catalog of the first of `languages` (locale names such as "ja_JP.UTF-8" or
// "ja", each also tried without its encoding and country) found in `folders`, in
// order. Without one, messages stay English. True when a catalog was found.
bool UseLanguages(const std::vector<std::string>& languages,
                  const std::vector<std::filesystem::path>& folders);
bool UseLanguages(const std::vector<std::string>& languages);  // in CatalogFolders()

// Where the catalogs are looked for: MessageCatalogFolder of the program's folder
// (<prefix>/share/locale on Linux, <program folder>\locale on Windows), the same in the
// build tree.
std::vector<std::filesystem::path> CatalogFolders();

// The names under which one locale's catalog may be filed, most specific first:
// "ja_JP.UTF-8@x" gives "ja_JP.UTF-8@x", "ja_JP.UTF-8", "ja_JP", "ja".
std::vector<std::string> LanguageFolderNames(const std::string& locale);

// The languages gettext would choose from its variables (empty ones count as unset):
// the first of LC_ALL, LC_MESSAGES, LANG names the locale; "C", "POSIX" or none means
// untranslated, unless the system's UI language stands in for a missing locale (on
// Windows, where these variables are rarely set); otherwise LANGUAGE, a colon-separated
// list, comes first, then the locale.
std::vector<std::string> MessageLanguages(const std::string& language, const std::string& lcAll,
                                          const std::string& lcMessages, const std::string& lang,
                                          const std::string& systemUiLanguage);
// The same from this process's environment and the system.
std::vector<std::string> UserMessageLanguages();
