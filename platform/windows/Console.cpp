#include "platform/windows/Console.h"

#include <windows.h>

#include <algorithm>

#include <io.h>

#include <string>

#include "platform/windows/WideText.h"

void* ConsoleOf(std::FILE* stream) {
  const int descriptor = _fileno(stream);
  if (descriptor < 0) return nullptr;
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return nullptr;
  // Only a console answers GetConsoleMode; files, pipes and NUL do not.
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) ? handle : nullptr;
}

bool WriteConsoleUtf8(void* console, std::string_view text) {
  const std::wstring wide = Utf8ToWide(text);
  // WriteConsoleW takes a limited amount per call on older consoles.
  constexpr size_t kPiece = 8192;
  for (size_t done = 0; done < wide.size();) {
    const DWORD count = static_cast<DWORD>(std::min(kPiece, wide.size() - done));
    DWORD written = 0;
    if (!WriteConsoleW(static_cast<HANDLE>(console), wide.data() + done, count, &written,
                       nullptr) ||
        written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}
