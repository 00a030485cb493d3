#pragma once
// Diagnostic lines for whoever runs the program from a terminal: always on standard
// error, so that they never mix with what kolvex-cli prints on standard output (the
// lists, the files saved) for scripts to read.

#include <cstdarg>
#include <cstdio>

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
inline void
Diagnostic(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fflush(stderr);
}
