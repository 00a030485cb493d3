#include "platform/UiFonts.h"

wxFont DialogFont() { return wxFont(wxFontInfo(9).Family(wxFONTFAMILY_SWISS)); }

wxFont ListFont() {
  // IPA P Gothic at 8 pt (about 11 px em) stands in for MS UI Gothic: the fixed-pitch
  // IPA Gothic loses its underscores to the row's clipping and wider sizes cut names in
  // the 126 px column.
  return wxFont(wxFontInfo(8).FaceName("IPAPGothic").Family(wxFONTFAMILY_MODERN));
}
