/*
 * Detects terminals with isatty, takes escape support to follow from that, and passes text and
 * arguments on as unconverted bytes.
 */
#include "platform/Terminal.h"

#include <unistd.h>

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

bool UnderstandsEscapes(std::FILE* stream) { return IsTerminal(stream); }

void PrepareConsole() {}

void WriteText(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}
