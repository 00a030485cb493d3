/*
 * Opens a folder in an Explorer window, without reporting whether that worked.
 */
#include "platform/FileManager.h"

#include <windows.h>
#include <shellapi.h>

void OpenFolderInFileManager(const std::filesystem::path& folder) {
  ShellExecuteW(nullptr, L"explore", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}
