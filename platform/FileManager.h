#pragma once
// Opens a folder in the desktop's file manager, without a shell in between.

#include <filesystem>

void OpenFolderInFileManager(const std::filesystem::path& folder);
