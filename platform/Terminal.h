#pragma once
// The console a command-line program writes to, and its arguments as UTF-8.

#include <cstdio>
#include <string>
#include <vector>

// True when `stream` is an interactive terminal or console (progress lines are then
// rewritten in place).
bool IsTerminal(std::FILE* stream);

// Makes the console show UTF-8 output right and understand the escape that clears a
// line (Windows consoles); nothing elsewhere. Call once at start-up.
void PrepareConsole();

// The program's arguments in UTF-8. On Windows they are taken from the wide command
// line, since the narrow argv cannot hold every file name.
std::vector<std::string> Utf8Arguments(int argc, char** argv);
