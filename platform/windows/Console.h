#pragma once
// The Windows console behind a C stream, and UTF-8 text written to it as UTF-16.
// Apart from Terminal.cpp so that tests can write to a console of their own.

#include <cstdio>
#include <string_view>

// The console handle that `stream` writes to, or null when it writes to a file, a
// pipe or nothing.
void* ConsoleOf(std::FILE* stream);

// Writes UTF-8 `text` to `console` as UTF-16 (WriteConsoleW); bytes that are no UTF-8
// show as U+FFFD. False when the console refused.
bool WriteConsoleUtf8(void* console, std::string_view text);
