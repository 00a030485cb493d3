#include "platform/WindowFrame.h"

#include <wx/menu.h>
#include <wx/toplevel.h>

#include <windows.h>

bool AppendToSystemMenu(wxTopLevelWindow& window, int id, const wxString& label) {
  // The toolkit's view of the system menu turns a chosen item into a wxEVT_MENU.
  wxMenu* menu = window.MSWGetSystemMenu();
  if (menu == nullptr) return false;
  menu->AppendSeparator();
  menu->Append(id, label);
  return true;
}

wxIconBundle ProgramIconFromResources() {
  // "#128" is the resource name form of the numeric ID 128 (MAKEINTRESOURCE(128)).
  return wxIconBundle(wxString("#128"), reinterpret_cast<WXHINSTANCE>(GetModuleHandleW(nullptr)));
}
