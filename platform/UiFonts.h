#pragma once
// The window's fonts: the system's face names differ between Windows and Linux.

#include <wx/font.h>

class wxWindow;

// The dialog font every control inherits: 9 pt, the system's dialog face.
wxFont DialogFont();

// The font of the four recording lists: "MS UI Gothic" (or the system's nearest
// proportional Japanese face) with a cell height of `cellHeight` pixels, 12 at 96 dpi.
// The lists' columns are shared out so that their widest values fit in it.
wxFont ListFont(int cellHeight);

// Pixels of a list column that its cell's text cannot use (the control's padding on
// both sides), at 96 dpi.
int ListCellTextMargins();

// The width, at 96 dpi, that a list's check-box column needs so that the box stays
// clear of the next column's text.
int ListCheckBoxColumnWidth(wxWindow& window);

// The font of the four status lines, in which the widest status text ("映像: 9999個,
// 容量: 999.99G/999.999G, 99:59分") fits their 260 pixels.
wxFont StatusFont();
