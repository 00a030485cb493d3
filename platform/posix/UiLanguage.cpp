#include "platform/UiLanguage.h"

// On Linux the locale variables are the user's choice; there is nothing else to ask.
std::string SystemUiLanguage() { return std::string(); }
