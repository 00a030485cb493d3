#pragma once
// printf-style formatting into a std::string of any length: the status lines, the row
// texts and the details lines are printf formats of the device's own tool.

#include <cfloat>
#include <cstdio>
#include <string>

// Every build computes a float or a double in its own precision (SSE2 on 32-bit x86,
// cmake/toolchain-win32.cmake), never in the x87 unit's 80-bit registers, so the Windows
// programs print the same digits and times as the Linux one for the same card.
static_assert(FLT_EVAL_METHOD == 0, "floating point is evaluated in the precision of its type");

template <typename... Args>
std::string Format(const char* format, Args... args) {
  const int length = std::snprintf(nullptr, 0, format, args...);
  if (length <= 0) return std::string();
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, args...);
  text.resize(static_cast<size_t>(length));
  return text;
}

template <typename... Args>
std::string Format(const std::string& format, Args... args) {
  return Format(format.c_str(), args...);
}
