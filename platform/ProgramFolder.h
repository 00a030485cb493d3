#pragma once
// The folder of the running program's executable.

#include <filesystem>

// Empty when the system cannot say.
std::filesystem::path ProgramFolder();
