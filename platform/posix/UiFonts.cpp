#include "platform/UiFonts.h"

wxFont DialogFont() { return wxFont(wxFontInfo(9).Family(wxFONTFAMILY_SWISS)); }

wxFont ListFont() {
  // DejaVu Sans Condensed at 7 pt (12 px lines; Japanese from the fallback font) stands
  // in for "MS UI Gothic": "4095M" fits the 43 px size column and "9999秒" the 40 px
  // length column, of which the list draws text in all but 8 px. IPA P Gothic at 8 pt
  // cut both ("409...", "358..."); the fixed-pitch IPA Gothic fits them but loses its
  // underscores to the row's clipping.
  return wxFont(wxFontInfo(7).FaceName("DejaVu Sans Condensed").Family(wxFONTFAMILY_SWISS));
}

wxFont StatusFont() {
  // The widest status text takes 253 of the 260 px in IPA P Gothic at 8 pt; the 9 pt
  // dialog font needed 266 px for an ordinary one and cut its last "分".
  return wxFont(wxFontInfo(8).FaceName("IPAPGothic").Family(wxFONTFAMILY_SWISS));
}
