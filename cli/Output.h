#pragma once
// kolvex-cli's lines on standard output and standard error: UTF-8 text that a Windows
// console receives as UTF-16 and a file or pipe as the bytes themselves.

#include <cstdio>
#include <string>

#include "platform/Terminal.h"

// Writes `line` and a line end to `stream`.
inline void PrintLine(std::FILE* stream, const std::string& line) {
  WriteText(stream, line + "\n");
}
