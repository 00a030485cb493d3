#pragma once
// The conversion from the device library's code page (CP932, Shift-JIS) to UTF-8,
// the encoding of the window, the terminal and file names. Thread-safe.

#include <filesystem>
#include <string>
#include <string_view>

// Bytes that are not valid CP932 become U+FFFD, so the result is always valid UTF-8.
std::string Cp932ToUtf8(std::string_view cp932);

// A path as a text file holds it, written by hand or by a batch file: UTF-8 when the
// bytes are UTF-8 (a leading byte order mark skipped), else on Windows the ANSI code
// page, which a console writes in; elsewhere the bytes are the path. Never throws.
std::filesystem::path PathFromFileText(std::string_view text);
