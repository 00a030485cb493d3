#pragma once
// The conversion from the device library's code page (CP932, Shift-JIS) to UTF-8,
// the encoding of the window, the terminal and file names. Thread-safe.

#include <string>
#include <string_view>

// Bytes that are not valid CP932 become U+FFFD, so the result is always valid UTF-8.
std::string Cp932ToUtf8(std::string_view cp932);
