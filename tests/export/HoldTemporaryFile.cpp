// A writer that stops: creates the file named by its argument as an export creates its
// temporary file, writes a byte, dates the file back by the second argument's seconds
// (as a file last written long ago), says "held" and waits, the file open, until it is
// ended. What a killed export leaves behind is its file once this program is gone.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>

#include "platform/OutputFile.h"

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#else
#include <sys/stat.h>
#endif

namespace {

// Through the open file: on Windows no other opener may change the file meanwhile.
bool DateBack(std::FILE* file, long seconds) {
#ifdef _WIN32
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER ticks{};
  ticks.LowPart = now.dwLowDateTime;
  ticks.HighPart = now.dwHighDateTime;
  ticks.QuadPart -= static_cast<ULONGLONG>(seconds) * 10000000;
  const FILETIME then{ticks.LowPart, ticks.HighPart};
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  return SetFileTime(handle, nullptr, nullptr, &then) != 0;
#else
  timespec times[2] = {};
  times[0].tv_sec = times[1].tv_sec = std::time(nullptr) - seconds;
  return ::futimens(::fileno(file), times) == 0;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  NewFileError error;
  std::FILE* file = CreateNewFile(std::filesystem::u8path(argv[1]), error);
  if (file == nullptr) {
    std::fprintf(stderr, "%s\n", error.text.c_str());
    return 1;
  }
  if (std::fputc('x', file) == EOF || std::fflush(file) != 0) return 1;
  if (!DateBack(file, std::atol(argv[2]))) return 1;
  std::puts("held");
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
