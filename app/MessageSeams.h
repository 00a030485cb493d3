#pragma once
// The window's seams towards the user: every message box and popup menu goes through
// one settable function, so tests can answer and read them.

#include <filesystem>
#include <functional>

#include <wx/string.h>

class wxWindow;
class wxMenu;

// Shows a message box; returns wxYES, wxNO, wxOK or wxCANCEL like wxMessageBox.
using MessageBoxFn =
    std::function<int(const wxString& message, const wxString& caption, long style, wxWindow* parent)>;
// Pops `menu` up at the mouse cursor over `owner` and returns when it closes.
using PopupMenuFn = std::function<void(wxWindow* owner, wxMenu& menu)>;
// Opens a folder in the desktop's file manager.
using OpenFolderFn = std::function<void(const std::filesystem::path& folder)>;

MessageBoxFn DefaultMessageBox();
PopupMenuFn DefaultPopupMenu();
OpenFolderFn DefaultOpenFolder();

// The three seams of a window, as one value (defaults: the real toolkit calls).
struct WindowSeams {
  MessageBoxFn messageBox = DefaultMessageBox();
  PopupMenuFn popupMenu = DefaultPopupMenu();
  OpenFolderFn openFolder = DefaultOpenFolder();
};
