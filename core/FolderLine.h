#pragma once
// A message line that names a folder, broken where a message box would break it badly.
// Message boxes wrap a line too wide for them wherever it runs out of room, and a
// folder's path has no blank to break at: a long one was cut inside a name. The line is
// broken here first, right after a path separator, so every line fits and every name
// stays whole.

#include <string>

// How wide a line a message box shows whole, in columns of a narrow character (a wide
// one, such as a kana or kanji, takes two).
constexpr int kMessageLineColumns = 60;

// The columns `text` (UTF-8) takes: two for each wide character, one for the rest.
int TextColumns(const std::string& text);

// `before` + `folder` + `after` (UTF-8), with a line feed put in after a separator ('/' or
// '\') of `folder` wherever the line would otherwise take more than `columns`: never
// elsewhere, so a name wider than a line by itself is kept whole, and the folder's first
// name stays with `before`, its last with `after`.
std::string FolderLine(const std::string& before, const std::string& folder,
                       const std::string& after, int columns = kMessageLineColumns);
