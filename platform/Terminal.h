#pragma once
// The console a command-line program writes to, and its arguments as UTF-8.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// True when `stream` is an interactive terminal or console.
bool IsTerminal(std::FILE* stream);

// True when `stream` understands the escape that clears a line (ESC [ K), so that a
// progress line can be rewritten in place: a terminal on POSIX; on Windows a console
// whose virtual-terminal mode PrepareConsole could switch on.
bool UnderstandsEscapes(std::FILE* stream);

// The columns of the terminal or console `stream` writes to, so that a line rewritten in
// place can be kept from wrapping; 0 when it writes to a file, a pipe or nothing (on
// Windows also the NUL device, which the C library takes for a terminal). A terminal
// that does not tell its width counts as 80 columns.
int TerminalColumns(std::FILE* stream);

// Switches a Windows console to virtual-terminal output where it allows it, and puts
// its modes back as they were when the program exits; nothing elsewhere. Call once at
// start-up.
void PrepareConsole();

// Writes UTF-8 `text` to `stream`. A Windows console gets it as UTF-16 through the
// console's own text output, so every character shows whatever its code page; a file
// or a pipe (and every stream on POSIX) gets the UTF-8 bytes themselves through the C
// stream, with the line ends its mode writes (CR LF in a Windows text stream).
void WriteText(std::FILE* stream, std::string_view text);

// The program's arguments in UTF-8. On Windows they are taken from the wide command
// line, since the narrow argv cannot hold every file name.
std::vector<std::string> Utf8Arguments(int argc, char** argv);
