#include "platform/UiLanguage.h"

#include <windows.h>

std::string SystemUiLanguage() {
  // The language of the user's Windows interface ("ja-JP"), written the gettext way.
  const LCID id = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  if (LCIDToLocaleName(id, name, LOCALE_NAME_MAX_LENGTH, 0) <= 0) return std::string();
  std::string locale;
  for (const wchar_t* c = name; *c != L'\0'; ++c) {
    if (*c >= 0x80) return std::string();  // locale names are ASCII
    locale += *c == L'-' ? '_' : static_cast<char>(*c);
  }
  return locale;
}
