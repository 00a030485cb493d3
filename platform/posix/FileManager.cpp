#include "platform/FileManager.h"

#include <wx/utils.h>

void OpenFolderInFileManager(const std::filesystem::path& folder) {
  // The folder goes to xdg-open as one argument, never through a shell.
  const std::string path = folder.string();
  const char* argv[] = {"xdg-open", path.c_str(), nullptr};
  wxExecute(argv, wxEXEC_ASYNC | wxEXEC_HIDE_CONSOLE);
}
