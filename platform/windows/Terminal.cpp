#include "platform/Terminal.h"

#include <windows.h>

#include <cstdlib>

#include <io.h>

#include "platform/windows/Console.h"
#include "platform/windows/WideText.h"

namespace {

// The modes PrepareConsole found on standard output and standard error, put back at
// exit. Written once at start-up, before any other thread runs.
struct SavedMode {
  HANDLE console = nullptr;
  DWORD mode = 0;
  bool escapes = false;  // virtual-terminal output is on
};
SavedMode g_saved[2];

SavedMode& SavedFor(std::FILE* stream) { return g_saved[stream == stderr ? 1 : 0]; }

// Whether the console really acts on an escape rather than printing it: some accept
// the virtual-terminal mode and still show ESC [ K as text (Wine's windowed console).
// ESC [ K leaves the cursor where it is where it is understood; where it is printed,
// the cursor moves and the three cells are blanked again.
bool ActsOnEscapes(HANDLE console) {
  CONSOLE_SCREEN_BUFFER_INFO before{}, after{};
  if (!GetConsoleScreenBufferInfo(console, &before)) return false;
  DWORD written = 0;
  if (!WriteConsoleW(console, L"\x1b[K", 3, &written, nullptr)) return false;
  if (!GetConsoleScreenBufferInfo(console, &after)) return false;
  if (after.dwCursorPosition.X == before.dwCursorPosition.X &&
      after.dwCursorPosition.Y == before.dwCursorPosition.Y) {
    return true;
  }
  DWORD blanked = 0;
  FillConsoleOutputCharacterW(console, L' ', written, before.dwCursorPosition, &blanked);
  SetConsoleCursorPosition(console, before.dwCursorPosition);
  return false;
}

void RestoreConsoleModes() {
  for (const SavedMode& saved : g_saved) {
    if (saved.console != nullptr) SetConsoleMode(saved.console, saved.mode);
  }
}

}  // namespace

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

int TerminalColumns(std::FILE* stream) {
  HANDLE console = static_cast<HANDLE>(ConsoleOf(stream));
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (console == nullptr || !GetConsoleScreenBufferInfo(console, &info)) return 0;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? columns : info.dwSize.X;
}

bool UnderstandsEscapes(std::FILE* stream) {
  if (stream != stdout && stream != stderr) return false;
  const SavedMode& saved = SavedFor(stream);
  return saved.escapes && saved.console == ConsoleOf(stream);
}

void PrepareConsole() {
  for (std::FILE* stream : {stdout, stderr}) {
    HANDLE console = static_cast<HANDLE>(ConsoleOf(stream));
    DWORD mode = 0;
    if (console == nullptr || !GetConsoleMode(console, &mode)) continue;
    SavedMode& saved = SavedFor(stream);
    saved.console = console;
    saved.mode = mode;
    // Consoles before Windows 10 refuse the mode; progress lines then take one line each.
    saved.escapes = (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
                    SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    // Standard error on the console standard output was tried on shares its answer.
    const SavedMode& first = g_saved[0];
    if (stream == stderr && first.console == console) {
      saved.escapes = saved.escapes && first.escapes;
    } else if (saved.escapes) {
      saved.escapes = ActsOnEscapes(console);
    }
  }
  std::atexit(RestoreConsoleModes);
}

void WriteText(std::FILE* stream, std::string_view text) {
  if (void* console = ConsoleOf(stream)) {
    // What went out through the C stream before comes first.
    std::fflush(stream);
    if (WriteConsoleUtf8(console, text)) return;
  }
  std::fwrite(text.data(), 1, text.size(), stream);
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(WideToUtf8(wide[i]));
  LocalFree(wide);
  return arguments;
}
