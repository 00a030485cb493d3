/*
 * Supplies the default functions behind a window's seams, mostly thin lambdas over wxWidgets
 * calls. Getting one opens nothing; the dialog, menu or store appears only when the returned
 * function is called.
 */
#include "app/MessageSeams.h"

#include <wx/dialog.h>
#include <wx/dirdlg.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/window.h>

#include "app/ExportDialog.h"
#include "platform/FileManager.h"

MessageBoxFn DefaultMessageBox() {
  return [](const wxString& message, const wxString& caption, long style, wxWindow* parent) {
    // The device tool's message boxes have no icon; the toolkit would add one.
    if ((style & wxICON_MASK) == 0) style |= wxICON_NONE;
    // Centred on the window that asks, where the toolkit would otherwise put it.
    return wxMessageBox(message, caption, style | wxCENTRE, parent);
  };
}

PopupMenuFn DefaultPopupMenu() {
  return
      [](wxWindow* owner, wxMenu& menu, const wxPoint& where) { owner->PopupMenu(&menu, where); };
}

OpenFolderFn DefaultOpenFolder() { return OpenFolderInFileManager; }

ShowDialogFn DefaultShowDialog() {
  return [](wxDialog& dialog) { return dialog.ShowModal(); };
}

PickFolderFn DefaultPickFolder() {
  return [](wxWindow* parent, const wxString& title,
            const std::filesystem::path& start) -> std::optional<std::filesystem::path> {
    // Paths cross between std::filesystem and wxString as UTF-8 in both directions, so names
    // outside ASCII do not depend on the locale.
    wxDirDialog picker(parent, title, wxString::FromUTF8(start.u8string()), wxDD_DEFAULT_STYLE);
    if (picker.ShowModal() != wxID_OK) return std::nullopt;
    return std::filesystem::u8path(std::string(picker.GetPath().utf8_str()));
  };
}

ChoiceStoreFn DefaultChoiceStore() {
  // The concrete store is handed out as a pointer to its base, and the caller owns it.
  return [] { return std::unique_ptr<ChoiceStore>(std::make_unique<ConfigChoiceStore>()); };
}

FreeSpaceFn DefaultFreeSpace() { return FreeSpaceOf; }
