#pragma once
// What the system's window frame offers a top-level window: a system menu to add an
// entry to, and the program's icon as the system keeps it.

#include <wx/iconbndl.h>
#include <wx/string.h>

class wxTopLevelWindow;

// Appends a separator and an item `label` with command `id` to the window's system
// menu; choosing it sends the window a wxEVT_MENU with `id`. False where windows have
// no system menu (GTK), and the caller offers the command another way.
bool AppendToSystemMenu(wxTopLevelWindow& window, int id, const wxString& label);

// The program's icon in all the sizes the system keeps of it (the executable's icon
// resource 128 on Windows); empty where the program carries no icon resource.
wxIconBundle ProgramIconFromResources();
