#pragma once
// printf-style formatting into a std::string of any length: the status lines, the row
// texts and the details lines are printf formats of the device's own tool.

#include <cstdio>
#include <string>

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
