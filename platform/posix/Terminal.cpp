#include "platform/Terminal.h"

#include <unistd.h>

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

void PrepareConsole() {}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}
