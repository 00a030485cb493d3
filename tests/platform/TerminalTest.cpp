// Text written by the command-line program: a file or pipe gets the UTF-8 bytes as they
// are (with CR LF line ends from a Windows text stream), a Windows console gets UTF-16
// through its own text output; the width a progress line may take on each.

#include "platform/Terminal.h"

#include <cstdio>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include "platform/windows/Console.h"
#else
#include <pty.h>
#include <unistd.h>
#endif

namespace {

using testsupport::TempDir;

// Japanese, a CP932 trail byte 0x5C character and a character outside CP932.
const std::string kText = "映像: 0003個\nEソ\tΩ ✓\n";

TEST(WriteText, FileGetsTheUtf8BytesUnchanged) {
  TempDir dir;
  const std::filesystem::path path = dir / "out.txt";
  std::FILE* file = std::fopen(path.string().c_str(), "w");  // a text stream, as stdout is
  ASSERT_NE(file, nullptr);
  WriteText(file, kText);
  WriteText(file, "");
  std::fclose(file);
#ifdef _WIN32
  const std::string expected = "映像: 0003個\r\nEソ\tΩ ✓\r\n";
#else
  const std::string expected = kText;
#endif
  EXPECT_EQ(testsupport::ReadText(path), expected);
}

TEST(WriteText, FileIsNoTerminal) {
  TempDir dir;
  std::FILE* file = std::fopen((dir / "out.txt").string().c_str(), "w");
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(IsTerminal(file));
  EXPECT_FALSE(UnderstandsEscapes(file));
  EXPECT_EQ(TerminalColumns(file), 0);
  std::fclose(file);
}

#ifdef _WIN32
// The C library takes the NUL device for a terminal; a progress line written there must
// still be the plain one.
TEST(WriteText, NulDeviceHasNoColumns) {
  std::FILE* nul = std::fopen("NUL", "w");
  ASSERT_NE(nul, nullptr);
  EXPECT_EQ(TerminalColumns(nul), 0);
  EXPECT_FALSE(UnderstandsEscapes(nul));
  std::fclose(nul);
}
#else
// A terminal's width as it tells it, and 80 columns when it tells none.
TEST(WriteText, TerminalColumnsAsTheTerminalTellsThem) {
  for (const unsigned short columns : {0, 37, 200}) {
    SCOPED_TRACE(columns);
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    int terminal = -1, screen = -1;
    ASSERT_EQ(openpty(&terminal, &screen, nullptr, nullptr, &size), 0);
    std::FILE* stream = fdopen(screen, "w");
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(IsTerminal(stream));
    EXPECT_TRUE(UnderstandsEscapes(stream));
    EXPECT_EQ(TerminalColumns(stream), columns == 0 ? 80 : columns);
    std::fclose(stream);
    close(terminal);
  }
}
#endif

#ifdef _WIN32
// The console path, where the system gives this process a console (Wine does, with a
// console of its own, when asked): the characters read back from the screen buffer are
// the ones written, not their UTF-8 bytes in the console's code page.
TEST(WriteText, ConsoleGetsTheCharacters) {
  if (GetConsoleWindow() == nullptr) AllocConsole();
  HANDLE screen =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (screen == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no console to write to";
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(screen), _O_TEXT);
  std::FILE* console = descriptor < 0 ? nullptr : _fdopen(descriptor, "w");
  if (console == nullptr) {
    CloseHandle(screen);
    GTEST_SKIP() << "the console cannot be opened as a stream";
  }
  void* handle = ConsoleOf(console);
  ASSERT_NE(handle, nullptr) << "CONOUT$ is a console";
  CONSOLE_SCREEN_BUFFER_INFO before{};
  if (!GetConsoleScreenBufferInfo(static_cast<HANDLE>(handle), &before)) {
    std::fclose(console);
    GTEST_SKIP() << "the console keeps no screen buffer to read back";
  }
  // Characters that take one cell each in any console font.
  const std::wstring wide = L"E0001 \u03A9 \u00E9 \u2713";
  WriteText(console, "E0001 \u03A9 \u00E9 \u2713");
  std::fflush(console);
  std::wstring shown(wide.size(), L'\0');
  DWORD read = 0;
  ASSERT_TRUE(ReadConsoleOutputCharacterW(static_cast<HANDLE>(handle), shown.data(),
                                          static_cast<DWORD>(shown.size()), before.dwCursorPosition,
                                          &read));
  std::fclose(console);
  shown.resize(read);
  EXPECT_EQ(shown, wide);
}
#endif

}  // namespace
