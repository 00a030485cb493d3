/*
 * Builds the application's icon bundle from three XPM images compiled into the program, and shows
 * a modal about box whose lines of text go through Translate.
 */
#include "app/KolvexIcon.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/icon.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "i18n/Translate.h"
#include "res/kolvex_16.xpm"
#include "res/kolvex_32.xpm"
#include "res/kolvex_48.xpm"

wxIconBundle KolvexIconBundle() {
  wxIconBundle bundle;
  bundle.AddIcon(wxIcon(kolvex_16_xpm));
  bundle.AddIcon(wxIcon(kolvex_32_xpm));
  bundle.AddIcon(wxIcon(kolvex_48_xpm));
  return bundle;
}

void ShowAboutBox(wxWindow* parent) {
  // The dialog lives on the stack and owns the controls made with new below; they are deleted with
  // it when the function returns.
  wxDialog about(parent, wxID_ANY, wxString::FromUTF8("Kolvex 情報"));
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticBitmap(&about, wxID_ANY, wxIcon(kolvex_32_xpm)), 0, wxALL, 10);
  auto* lines = new wxBoxSizer(wxVERTICAL);
  lines->Add(new wxStaticText(&about, wxID_ANY,
                              wxString::Format(wxString::FromUTF8(Translate("Kolvex, version %s")),
                                               KOLVEX_VERSION)),
             0, wxBOTTOM, 4);
  lines->Add(new wxStaticText(
      &about, wxID_ANY, wxString::FromUTF8(Translate("Dash recorder SD card to AVI converter"))));
  row->Add(lines, 1, wxALL, 10);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(row);
  // The wxID_OK identifier is enough to end ShowModal, so the button needs no handler.
  top->Add(new wxButton(&about, wxID_OK, "OK"), 0, wxALIGN_RIGHT | wxALL, 10);
  about.SetSizerAndFit(top);
  about.ShowModal();
}
