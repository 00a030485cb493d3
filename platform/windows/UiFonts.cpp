#include "platform/UiFonts.h"

#include <wx/fontenum.h>

wxFont DialogFont() {
  // "MS Shell Dlg" maps to the system's dialog face (Tahoma, or the Japanese UI face on
  // a Japanese system).
  return wxFont(wxFontInfo(9).FaceName("MS Shell Dlg").Family(wxFONTFAMILY_SWISS));
}

wxFont ListFont() {
  // MS UI Gothic is an optional font outside Japanese Windows; Yu Gothic UI (8.1 and
  // later) and Meiryo UI (Vista and later) stand in for it. When none is enumerable the
  // name stays MS UI Gothic with the Shift-JIS character set, and the font mapper
  // picks the system's Japanese face (or its configured substitute).
  wxString face = "MS UI Gothic";
  for (const char* candidate : {"MS UI Gothic", "Yu Gothic UI", "Meiryo UI"}) {
    if (wxFontEnumerator::IsValidFacename(candidate)) {
      face = candidate;
      break;
    }
  }
  // 8 pt, about 11 px em and 12 px cell height at 96 dpi, as the rows are laid out for.
  return wxFont(wxFontInfo(8)
                    .FaceName(face)
                    .Family(wxFONTFAMILY_MODERN)
                    .Encoding(wxFONTENCODING_CP932));
}
