#include "app/MessageSeams.h"

#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/window.h>

#include "app/ExportDialog.h"
#include "platform/FileManager.h"

MessageBoxFn DefaultMessageBox() {
  return [](const wxString& message, const wxString& caption, long style, wxWindow* parent) {
    // The device tool's message boxes have no icon; the toolkit would add one.
    if ((style & wxICON_MASK) == 0) style |= wxICON_NONE;
    return wxMessageBox(message, caption, style, parent);
  };
}

PopupMenuFn DefaultPopupMenu() {
  return [](wxWindow* owner, wxMenu& menu) { owner->PopupMenu(&menu); };
}

OpenFolderFn DefaultOpenFolder() { return OpenFolderInFileManager; }

ShowDialogFn DefaultShowDialog() {
  return [](wxDialog& dialog) { return dialog.ShowModal(); };
}

ChoiceStoreFn DefaultChoiceStore() {
  return [] { return std::unique_ptr<ChoiceStore>(std::make_unique<ConfigChoiceStore>()); };
}

FreeSpaceFn DefaultFreeSpace() { return FreeSpaceOf; }
