#pragma once
// The window's fonts: the system's face names differ between Windows and Linux.

#include <wx/font.h>

// The dialog font every control inherits: 9 pt, the system's dialog face.
wxFont DialogFont();

// The font of the four recording lists: a Japanese proportional face of about 12 pixels
// cell height ("MS UI Gothic" on Windows where present).
wxFont ListFont();
