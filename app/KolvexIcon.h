#pragma once
// The application's icon and about box.

#include <wx/iconbndl.h>

class wxWindow;

wxIconBundle KolvexIconBundle();
// The about box ("Kolvex 情報"), modal over `parent`.
void ShowAboutBox(wxWindow* parent);
