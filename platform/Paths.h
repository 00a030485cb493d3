#pragma once
// Where the program keeps its output on Linux.

#include <filesystem>

// The export folder: VarevOzi in the user's home folder (the home folder stands in
// for drive C of the recorder maker's Windows tool).
std::filesystem::path DefaultOutputFolder();
