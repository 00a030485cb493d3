#include "platform/UiFonts.h"

#include <wx/fontenum.h>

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

}  // namespace

wxFont DialogFont() {
  // "MS Shell Dlg" maps to the system's dialog face (Tahoma, or the Japanese UI face on
  // a Japanese system).
  return wxFont(wxFontInfo(9).FaceName("MS Shell Dlg").Family(wxFONTFAMILY_SWISS));
}

// The recorder tool's list font: MS UI Gothic of 12 px cell height, 8 pt at 96 dpi.
wxFont ListFont() { return JapaneseFont(8); }

// The dialog font on a Japanese system: MS UI Gothic at 9 pt.
wxFont StatusFont() { return JapaneseFont(9); }
