// CKolvexApp: runs the main window modally; the program ends when it closes.

#include <wx/app.h>
#include <wx/image.h>

#include "app/KolvexDlg.h"
#include "app/WindowLanguage.h"
#include "platform/DynamicLibrary.h"
#include "player/AudioOutput.h"

class CKolvexApp : public wxApp {
 public:
  bool OnInit() override {
    // No command line, no settings: the base class's option parsing is not wanted.
    SetAppName("kolvex");
    SetAppDisplayName("Kolvex");
    RestrictLibrarySearch();
    AudioOutput::RefuseLibraryFromEnvironment();
    UseWindowLanguage();
    return true;
  }

  int OnRun() override {
    auto* dialog = new CKolvexDlg();
    SetTopWindow(dialog);
    dialog->ShowModal();
    // Workers are joined before the window's controls and the binding go.
    dialog->ShutdownWorkers();
    dialog->Destroy();
    return 0;
  }
};

wxIMPLEMENT_APP(CKolvexApp);
