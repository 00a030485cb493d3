#pragma once
// UTF-8 and UTF-16 text for the wide Windows API, and the system's error messages.

#include <string>
#include <string_view>

std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);

// The system's message for an error code (GetLastError), in UTF-8, with the code. Its
// inserts ("%1 is not a valid Win32 application") are filled with `insert`, usually the
// file's name; none stays unfilled.
std::string SystemErrorText(unsigned long code, std::wstring_view insert = L"");

// A message text from FormatMessageW with its inserts (%1 to %99, with or without a
// !printf! part) replaced by `insert`, %n by a space, %0 as its end, and %x by x.
std::wstring FillMessageInserts(std::wstring_view text, std::wstring_view insert);
