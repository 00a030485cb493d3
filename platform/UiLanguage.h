#pragma once
// The user's interface language as the system keeps it apart from the environment.

#include <string>

// A locale name such as "ja_JP", or "" when the system keeps none beside the locale
// variables (LC_ALL, LC_MESSAGES, LANG), as on Linux, where those say it all.
std::string SystemUiLanguage();
