#pragma once
// The folder of the running program's executable, or of a loaded module: where the
// device library and the message catalogs are looked for first.

#include <filesystem>

// Empty when the system cannot say.
std::filesystem::path ProgramFolder();

// Sets `folder` to the folder of a module's file (null: the running program).
bool GetModuleFolder(void* module, std::filesystem::path& folder);
