#include "platform/UiFonts.h"

#include <wx/fontenum.h>

namespace {

// The first face of `faces` this system has; the last one is the fallback.
wxString FirstInstalledFace(std::initializer_list<const char*> faces) {
  for (const char* face : faces) {
    if (wxFontEnumerator::IsValidFacename(face)) return face;
  }
  return *(faces.end() - 1);
}

}  // namespace

wxFont DialogFont() {
  // "MS Shell Dlg" maps to the system's dialog face (Tahoma, or the Japanese UI face on
  // a Japanese system).
  return wxFont(wxFontInfo(9).FaceName("MS Shell Dlg").Family(wxFONTFAMILY_SWISS));
}

wxFont ListFont() {
  // MS UI Gothic is an optional font outside Japanese Windows; Yu Gothic UI (Windows 8.1
  // and later) and Meiryo UI (Vista and later) are always there.
  const wxString face = FirstInstalledFace({"MS UI Gothic", "Yu Gothic UI", "Meiryo UI"});
  // 12 px cell height, as the list rows are laid out for.
  return wxFont(wxFontInfo(wxSize(0, 12)).FaceName(face).Family(wxFONTFAMILY_MODERN));
}
