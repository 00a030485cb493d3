#pragma once
// Our UTF-8 texts as the window's controls take them.

#include <string>

#include <wx/string.h>

inline wxString U8(const char* s) { return wxString::FromUTF8(s); }
inline wxString U8(const std::string& s) { return wxString::FromUTF8(s.data(), s.size()); }
