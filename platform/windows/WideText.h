#pragma once
// UTF-8 and UTF-16 text for the wide Windows API, and the system's error messages.

#include <string>
#include <string_view>

std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);

// The system's message for an error code (GetLastError), in UTF-8, with the code.
std::string SystemErrorText(unsigned long code);
