#include "platform/UiLanguage.h"

#include <windows.h>

namespace {

// "ja-JP" written the gettext way ("ja_JP"); "" for a name that is not plain ASCII.
std::string GettextLocaleName(const wchar_t* name) {
  std::string locale;
  for (const wchar_t* c = name; *c != L'\0'; ++c) {
    if (*c >= 0x80) return std::string();  // locale names are ASCII
    locale += *c == L'-' ? '_' : static_cast<char>(*c);
  }
  return locale;
}

}  // namespace

std::string SystemUiLanguage() {
  // The language of the user's Windows interface; when it has no name, the user's
  // locale (its formats), which names the language the user reads as well.
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  const LCID id = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
  if (LCIDToLocaleName(id, name, LOCALE_NAME_MAX_LENGTH, 0) > 0) {
    const std::string locale = GettextLocaleName(name);
    if (!locale.empty()) return locale;
  }
  if (GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) > 0) return GettextLocaleName(name);
  return std::string();
}
