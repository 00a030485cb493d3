/*
 * Provides no system menu entry and no icons from resources.
 */
#include "platform/WindowFrame.h"

bool AppendToSystemMenu(wxTopLevelWindow&, int, const wxString&) { return false; }

wxIconBundle ProgramIconFromResources() { return wxIconBundle(); }
