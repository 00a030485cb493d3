#include "app/MessageSeams.h"

#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>
#include <wx/window.h>

MessageBoxFn DefaultMessageBox() {
  return [](const wxString& message, const wxString& caption, long style, wxWindow* parent) {
    return wxMessageBox(message, caption, style, parent);
  };
}

PopupMenuFn DefaultPopupMenu() {
  return [](wxWindow* owner, wxMenu& menu) { owner->PopupMenu(&menu); };
}

OpenFolderFn DefaultOpenFolder() {
  // The folder goes to xdg-open as one argument, never through a shell.
  return [](const std::filesystem::path& folder) {
    const std::string path = folder.string();
    const char* argv[] = {"xdg-open", path.c_str(), nullptr};
    wxExecute(argv, wxEXEC_ASYNC | wxEXEC_HIDE_CONSOLE);
  };
}
