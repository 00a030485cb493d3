#pragma once
// The window's fonts: the system's face names differ between Windows and Linux.

#include <wx/font.h>

// The dialog font every control inherits: 9 pt, the system's dialog face.
wxFont DialogFont();

// The font of the four recording lists: a proportional face of about 12 pixels cell
// height ("MS UI Gothic" on Windows) in which "4095M" and a four-digit length fit their
// columns.
wxFont ListFont();

// The font of the four status lines, in which the widest status text ("映像: 9999個,
// 容量: 999.99G/999.999G, 99:59分") fits their 260 pixels.
wxFont StatusFont();
