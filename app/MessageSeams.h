#pragma once
// The window's seams towards the user: every message box and popup menu goes through
// one settable function, so tests can answer and read them.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include <wx/gdicmn.h>
#include <wx/string.h>

class ChoiceStore;
class wxDialog;
class wxWindow;
class wxMenu;

// Shows a message box; returns wxYES, wxNO, wxOK or wxCANCEL like wxMessageBox.
using MessageBoxFn = std::function<int(const wxString& message, const wxString& caption, long style,
                                       wxWindow* parent)>;
// Pops `menu` up over `owner` at `where` in its client area (wxDefaultPosition: at the
// mouse cursor) and returns when it closes.
using PopupMenuFn = std::function<void(wxWindow* owner, wxMenu& menu, const wxPoint& where)>;
// Opens a folder in the desktop's file manager.
using OpenFolderFn = std::function<void(const std::filesystem::path& folder)>;

// Runs a dialog modally (the export dialog) and returns its ShowModal result.
using ShowDialogFn = std::function<int(wxDialog& dialog)>;
// The free bytes on the disk that holds a folder, or nothing when it cannot be told.
using FreeSpaceFn = std::function<std::optional<uint64_t>(const std::filesystem::path& folder)>;
// The folder picker: opens at `start` (empty: where the system chooses) over `parent` and
// returns the folder chosen, or nothing when it was cancelled.
using PickFolderFn = std::function<std::optional<std::filesystem::path>(
    wxWindow* parent, const wxString& title, const std::filesystem::path& start)>;
// Opens where the export dialog's choices are kept between runs.
using ChoiceStoreFn = std::function<std::unique_ptr<ChoiceStore>()>;

MessageBoxFn DefaultMessageBox();
PopupMenuFn DefaultPopupMenu();
OpenFolderFn DefaultOpenFolder();
ShowDialogFn DefaultShowDialog();
PickFolderFn DefaultPickFolder();
// wxConfig "Kolvex": HKCU\Software\Kolvex on Windows, Kolvex/Kolvex.conf in the user's
// configuration folder elsewhere.
ChoiceStoreFn DefaultChoiceStore();
FreeSpaceFn DefaultFreeSpace();

// The seams of a window, as one value (defaults: the real toolkit calls).
struct WindowSeams {
  MessageBoxFn messageBox = DefaultMessageBox();
  PopupMenuFn popupMenu = DefaultPopupMenu();
  OpenFolderFn openFolder = DefaultOpenFolder();
  ShowDialogFn showDialog = DefaultShowDialog();
  PickFolderFn pickFolder = DefaultPickFolder();
  ChoiceStoreFn choiceStore = DefaultChoiceStore();
  FreeSpaceFn freeSpace = DefaultFreeSpace();
};
