#include "platform/Terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr int kUnknownWidthColumns = 80;

}  // namespace

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

int TerminalColumns(std::FILE* stream) {
  if (!IsTerminal(stream)) return 0;
  winsize size{};
  if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
    return kUnknownWidthColumns;
  }
  return size.ws_col;
}

bool UnderstandsEscapes(std::FILE* stream) { return IsTerminal(stream); }

void PrepareConsole() {}

void WriteText(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}
