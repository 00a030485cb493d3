#include "platform/UiFonts.h"

#include <windows.h>

#include <wx/fontenum.h>
#include <wx/fontutil.h>

namespace {

// The Japanese UI face: MS UI Gothic, an optional font outside Japanese Windows; Yu
// Gothic UI (8.1 and later) and Meiryo UI (Vista and later) stand in for it. When none
// is enumerable the name stays MS UI Gothic, and with the Shift-JIS character set the
// font mapper picks the system's Japanese face (or its configured substitute).
wxString JapaneseUiFace() {
  for (const char* candidate : {"MS UI Gothic", "Yu Gothic UI", "Meiryo UI"}) {
    if (wxFontEnumerator::IsValidFacename(candidate)) return candidate;
  }
  return "MS UI Gothic";
}

// The Japanese UI face at `points`, with the Shift-JIS character set as the recorder
// tool asks for it.
wxFont JapaneseFont(double points) {
  wxFont font(wxFontInfo(points).FaceName(JapaneseUiFace()).Family(wxFONTFAMILY_MODERN));
  font.SetEncoding(wxFONTENCODING_CP932);
  return font;
}

// The character height (cell less internal leading) that the face `lf` names has
// when asked for by its cell height; the cell height itself where the system gives no
// metrics.
int CharacterHeightOfCell(const LOGFONTW& lf) {
  int characterHeight = lf.lfHeight;
  HDC screen = GetDC(nullptr);
  HFONT font = CreateFontIndirectW(&lf);
  if (screen != nullptr && font != nullptr) {
    HGDIOBJ previous = SelectObject(screen, font);
    TEXTMETRICW metrics{};
    if (GetTextMetricsW(screen, &metrics) && metrics.tmHeight > metrics.tmInternalLeading) {
      characterHeight = metrics.tmHeight - metrics.tmInternalLeading;
    }
    SelectObject(screen, previous);
  }
  if (font != nullptr) DeleteObject(font);
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return characterHeight;
}

}  // namespace

wxFont DialogFont() {
  // "MS Shell Dlg" maps to the system's dialog face (Tahoma, or the Japanese UI face on
  // a Japanese system).
  return wxFont(wxFontInfo(9).FaceName("MS Shell Dlg").Family(wxFONTFAMILY_SWISS));
}

// The recorder tool's list font: the Japanese UI face asked for by its cell height
// (ascent plus descent). A window that takes a font remakes it from its point size
// as a character height, so the cell height is turned into the character height this
// face has at it; the list then draws in the font its columns are measured in.
wxFont ListFont(int cellHeight) {
  wxNativeFontInfo info;
  LOGFONTW& lf = info.lf;
  lf = LOGFONTW{};
  lf.lfHeight = cellHeight;
  lf.lfWeight = FW_DONTCARE;
  lf.lfCharSet = SHIFTJIS_CHARSET;
  lf.lfOutPrecision = OUT_STROKE_PRECIS;
  lf.lfClipPrecision = CLIP_STROKE_PRECIS;
  lf.lfQuality = DRAFT_QUALITY;
  lf.lfPitchAndFamily = FF_MODERN | VARIABLE_PITCH;
  const wxString face = JapaneseUiFace();
  wcsncpy(lf.lfFaceName, face.wc_str(), LF_FACESIZE - 1);
  lf.lfHeight = -CharacterHeightOfCell(lf);
  info.pointSize = wxNativeFontInfo::GetPointSizeAtPPI(lf.lfHeight);
  return wxFont(info);
}

// The list view draws a subitem's text with a padding on each side, wider than the
// label's own: 12 pixels of the column stay free.
int ListCellTextMargins() { return 12; }

// The list view's check box sits in the item's state-image slot, which the 20 px
// column holds.
int ListCheckBoxColumnWidth(wxWindow&) { return 20; }

// The dialog font on a Japanese system: MS UI Gothic at 9 pt.
wxFont StatusFont() { return JapaneseFont(9); }
