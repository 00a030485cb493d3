#include "platform/WindowFrame.h"

#include <windows.h>

#include <wx/menu.h>
#include <wx/toplevel.h>

bool AppendToSystemMenu(wxTopLevelWindow& window, int id, const wxString& label) {
  // The toolkit's view of the system menu turns a chosen item into a wxEVT_MENU.
  wxMenu* menu = window.MSWGetSystemMenu();
  if (menu == nullptr) return false;
  menu->AppendSeparator();
  menu->Append(id, label);
  return true;
}

wxIconBundle ProgramIconFromResources() {
  // Looked up first: the toolkit reports a missing resource through its log, which a
  // window program shows as a modal error box (an executable without the resource,
  // such as a test, would stop there).
  const HMODULE program = GetModuleHandleW(nullptr);
  if (FindResourceW(program, MAKEINTRESOURCEW(128), MAKEINTRESOURCEW(14 /* RT_GROUP_ICON */)) ==
      nullptr) {
    return wxIconBundle();
  }
  // "#128" is the resource name form of the numeric ID 128 (MAKEINTRESOURCE(128)).
  return wxIconBundle(wxString("#128"), reinterpret_cast<WXHINSTANCE>(program));
}
