#include "platform/UiFonts.h"

#include <algorithm>

#include <wx/renderer.h>
#include <wx/window.h>

wxFont DialogFont() { return wxFont(wxFontInfo(9).Family(wxFONTFAMILY_SWISS)); }

wxFont ListFont(int cellHeight) {
  // IPA P Gothic, the proportional Japanese face closest to MS UI Gothic, at the
  // layout's 12 px: GTK sizes a font by its em, which for this face is the cell. (The
  // fixed-pitch IPA Gothic is narrower, but the list clips its underscores away.)
  return wxFont(
      wxFontInfo(wxSize(0, cellHeight)).FaceName("IPAPGothic").Family(wxFONTFAMILY_SWISS));
}

// wxGTK's list control draws a cell's text in its column width less 8 pixels.
int ListCellTextMargins() { return 8; }

int ListCheckBoxColumnWidth(wxWindow& window) {
  // The generic list control draws the box at the row's left edge with a margin on
  // each side; a narrower column lets the box cover the first letter of the name.
  constexpr int kBoxMargins = 2 * 4;
  const wxSize box = wxRendererNative::Get().GetCheckBoxSize(&window);
  return std::max(20, box.x + kBoxMargins);
}

wxFont StatusFont() {
  // The widest status text takes 253 of the 260 px in IPA P Gothic at 8 pt; the 9 pt
  // dialog font needed 266 px for an ordinary one and cut its last "分".
  return wxFont(wxFontInfo(8).FaceName("IPAPGothic").Family(wxFONTFAMILY_SWISS));
}
