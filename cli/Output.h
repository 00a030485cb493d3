#pragma once
// kolvex-cli's lines on standard output and standard error: UTF-8 text that a Windows
// console receives as UTF-16 and a file or pipe as the bytes themselves, and the
// columns such text takes on a terminal.

#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/Terminal.h"

// Writes `line` and a line end to `stream`.
inline void PrintLine(std::FILE* stream, const std::string& line) {
  WriteText(stream, line + "\n");
}

// Columns of a UTF-8 character whose lead byte is `lead`: two from U+1100 on (Japanese
// takes two cells), none for a continuation byte, one for any other.
inline size_t ColumnsOfByte(unsigned char lead) {
  if ((lead & 0xC0) == 0x80) return 0;
  return lead >= 0xE1 ? 2 : 1;  // lead bytes of U+1100 and above
}

// Columns a terminal gives UTF-8 `text`.
inline size_t DisplayWidth(const std::string& text) {
  size_t width = 0;
  for (char c : text) width += ColumnsOfByte(static_cast<unsigned char>(c));
  return width;
}

// The longest start of UTF-8 `text` that takes at most `columns`, cut between characters.
inline std::string CutToWidth(const std::string& text, size_t columns) {
  size_t width = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    width += ColumnsOfByte(static_cast<unsigned char>(text[i]));
    if (width > columns) return text.substr(0, i);  // i is a lead byte: widths only grow there
  }
  return text;
}
