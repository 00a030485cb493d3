#pragma once
// Conversions between the device library's code page (CP932, Shift-JIS) and UTF-8,
// the encoding of the window, the terminal and file names. Thread-safe.

#include <string>
#include <string_view>

// Bytes that are not valid CP932 become U+FFFD, so the result is always valid UTF-8.
std::string Cp932ToUtf8(std::string_view cp932);

// False when `utf8` holds a character CP932 cannot express (or is not valid UTF-8).
bool Utf8ToCp932(std::string_view utf8, std::string& cp932);
