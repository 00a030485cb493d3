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

// A font given by its cell height in pixels, as CreateFont takes a positive height.
wxFont JapaneseFontOfCellHeight(int pixels) {
  wxNativeFontInfo info;
  info.lf.lfHeight = pixels;
  info.lf.lfWeight = FW_DONTCARE;
  info.lf.lfCharSet = SHIFTJIS_CHARSET;
  info.lf.lfOutPrecision = OUT_STROKE_PRECIS;
  info.lf.lfClipPrecision = CLIP_STROKE_PRECIS;
  info.lf.lfQuality = DRAFT_QUALITY;
  info.lf.lfPitchAndFamily = FF_MODERN | VARIABLE_PITCH;
  wcsncpy(info.lf.lfFaceName, JapaneseUiFace().wc_str(), LF_FACESIZE - 1);
  return wxFont(info);
}

}  // namespace

wxFont DialogFont() {
  // "MS Shell Dlg" maps to the system's dialog face (Tahoma, or the Japanese UI face on
  // a Japanese system).
  return wxFont(wxFontInfo(9).FaceName("MS Shell Dlg").Family(wxFONTFAMILY_SWISS));
}

// The recorder tool's list font: MS UI Gothic of 12 px cell height.
wxFont ListFont() { return JapaneseFontOfCellHeight(12); }

// The dialog font on a Japanese system is MS UI Gothic at 9 pt (15 px cell height at
// 96 dpi); one pixel less keeps the widest status text inside the line.
wxFont StatusFont() { return JapaneseFontOfCellHeight(14); }
