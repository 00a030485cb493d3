#pragma once
// A name from the card as the window and kolvex-cli show it.

#include <string>

// `utf8Name` safe to show on a terminal or in one line of a window: each control
// character (which could move a terminal's cursor, or split a line) is written "\xNN"
// (a C1 control "\u00NN") and a backslash "\\", so that every shown name stands for
// one name only and can be typed back on the command line.
std::string Printable(const std::string& utf8Name);
