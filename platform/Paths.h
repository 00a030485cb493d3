#pragma once
// Where the program keeps its output.

#include <filesystem>

// The export folder: C:\VarevOzi\ on Windows, where the recorder's users look for
// their files; VarevOzi in the user's home folder elsewhere (the home folder stands in
// for drive C).
std::filesystem::path DefaultOutputFolder();
