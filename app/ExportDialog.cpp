#include "app/ExportDialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/config.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "app/ControlIds.h"
#include "i18n/Translate.h"
#include "platform/UiFonts.h"

namespace {

// The width the dialog's texts wrap at, at 96 dpi.
constexpr int kTextWidth = 440;

wxString U8(const std::string& s) { return wxString::FromUTF8(s.data(), s.size()); }
std::string U8(const wxString& s) { return std::string(s.utf8_str()); }

}  // namespace

// ---- the remembered choices ----

namespace {

std::unique_ptr<wxConfigBase> ProgramConfig() {
#ifdef _WIN32
  return std::make_unique<wxConfig>("Kolvex");  // HKCU\Software\Kolvex
#else
  // The user's configuration folder: $XDG_CONFIG_HOME, else ~/.config.
  wxString base;
  if (!wxGetEnv("XDG_CONFIG_HOME", &base) || !wxIsAbsolutePath(base)) {
    base = wxFileName::GetHomeDir() + "/.config";
  }
  const wxFileName file(base + "/Kolvex", "Kolvex.conf");
  file.Mkdir(wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
  return std::make_unique<wxFileConfig>("Kolvex", wxEmptyString, file.GetFullPath(), wxEmptyString,
                                        wxCONFIG_USE_LOCAL_FILE);
#endif
}

}  // namespace

ConfigChoiceStore::ConfigChoiceStore() : m_config(ProgramConfig()) {}

ConfigChoiceStore::ConfigChoiceStore(std::unique_ptr<wxConfigBase> config)
    : m_config(std::move(config)) {}

ConfigChoiceStore::~ConfigChoiceStore() {
  if (m_config) m_config->Flush();
}

std::optional<std::string> ConfigChoiceStore::Read(const std::string& key) const {
  wxString value;
  if (!m_config->Read(U8(key), &value)) return std::nullopt;
  return U8(value);
}

void ConfigChoiceStore::Write(const std::string& key, const std::string& value) {
  m_config->Write(U8(key), U8(value));
  m_config->Flush();
}

// ---- the dialog ----

ExportDialog::ExportDialog(wxWindow* owner, std::vector<ListedRecording> recordings,
                           const ExportSettings& settings, FreeSpaceQuery freeSpace,
                           UnsavedQuery unsaved, PickFolderFn pickFolder)
    : wxDialog(owner, wxID_ANY, U8(Translate("Export recordings")), wxDefaultPosition,
               wxDefaultSize, wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU),
      m_recordings(std::move(recordings)),
      m_freeSpace(std::move(freeSpace)),
      m_unsaved(std::move(unsaved)),
      m_pickFolder(std::move(pickFolder)) {
  // The main window's dialog font, at the display's scale: the sizers scale the rest.
  SetFont(DialogFont());
  CreateControls(settings);
  UpdateControls();
  // Fitted again now that the summary has its two lines.
  GetSizer()->SetSizeHints(this);
  CentreOnParent();
}

void ExportDialog::CreateControls(const ExportSettings& settings) {
  const int gap = FromDIP(6);
  auto* top = new wxBoxSizer(wxVERTICAL);

  // Created in the order Tab walks them; each radio group begins with wxRB_GROUP.
  auto* format = new wxStaticBoxSizer(wxVERTICAL, this, U8(Translate("Format")));
  m_avi = new wxRadioButton(format->GetStaticBox(), ids::kExportAvi,
                            U8(Translate("AVI (as the recorder's own tool writes them)")),
                            wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  m_mp4 = new wxRadioButton(format->GetStaticBox(), ids::kExportMp4,
                            U8(Translate("MP4 (plays on phones and PCs)")));
  format->Add(m_avi, 0, wxALL, gap / 2);
  format->Add(m_mp4, 0, wxALL, gap / 2);
  top->Add(format, 0, wxEXPAND | wxALL, gap);

  m_join = new wxCheckBox(
      this, ids::kExportJoin,
      U8(Translate("Join recordings that follow each other into one file per camera")));
  // Its label changes with the cameras (UpdateControls): the longer one keeps its room.
  m_join->SetMinSize(m_join->GetBestSize());
  top->Add(m_join, 0, wxLEFT | wxRIGHT | wxBOTTOM, gap);

  auto* cameras = new wxStaticBoxSizer(wxVERTICAL, this, U8(Translate("Cameras")));
  wxWindow* box = cameras->GetStaticBox();
  m_separate = new wxRadioButton(box, ids::kExportSeparate, U8(Translate("A file for each camera")),
                                 wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  m_corner = new wxRadioButton(
      box, ids::kExportCorner,
      U8(Translate("Both in one picture, the rear camera small in a corner (MP4)")));
  m_sideBySide = new wxRadioButton(box, ids::kExportSideBySide,
                                   U8(Translate("Both in one picture, side by side (MP4)")));
  m_timeText = new wxCheckBox(box, ids::kExportTimeText,
                              U8(Translate("Draw the recorder's time in the picture")));
  cameras->Add(m_separate, 0, wxALL, gap / 2);
  cameras->Add(m_corner, 0, wxALL, gap / 2);
  cameras->Add(m_sideBySide, 0, wxALL, gap / 2);
  m_fullSize = new wxCheckBox(
      box, ids::kExportFullSize,
      U8(Translate("Full size: the cameras' own sizes (side by side, too wide for many players)")));
  cameras->Add(m_timeText, 0, wxALL, gap / 2);
  cameras->Add(m_fullSize, 0, wxALL, gap / 2);
  top->Add(cameras, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);

  auto* folderRow = new wxBoxSizer(wxHORIZONTAL);
  folderRow->Add(new wxStaticText(this, wxID_ANY, U8(Translate("Folder:"))), 0,
                 wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  m_folder = new wxTextCtrl(this, ids::kExportFolder, U8(settings.folder.u8string()));
  folderRow->Add(m_folder, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  m_browse = new wxButton(this, ids::kExportBrowse, U8(Translate("Browse...")));
  folderRow->Add(m_browse, 0, wxALIGN_CENTER_VERTICAL);
  top->Add(folderRow, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);

  m_skipSaved = new wxCheckBox(this, ids::kExportSkipSaved,
                               U8(Translate("Leave out recordings already saved in this folder")));
  top->Add(m_skipSaved, 0, wxLEFT | wxRIGHT | wxBOTTOM, gap);

  m_summary = new wxStaticText(this, ids::kExportSummary, wxString(), wxDefaultPosition,
                               wxSize(FromDIP(kTextWidth), -1));
  top->Add(m_summary, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);
  m_problem = new wxStaticText(this, ids::kExportProblem, wxString(), wxDefaultPosition,
                               wxSize(FromDIP(kTextWidth), -1));
  m_problem->SetForegroundColour(*wxRED);
  top->Add(m_problem, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);

  auto* buttons = new wxStdDialogButtonSizer();
  auto* exportButton = new wxButton(this, wxID_OK, U8(Translate("Export")));
  auto* cancel = new wxButton(this, wxID_CANCEL, U8(Translate("Cancel")));
  // As tall as the main window's buttons (25 pixels at 96 dpi).
  for (wxButton* b : {exportButton, cancel, m_browse}) b->SetMinSize(wxSize(-1, FromDIP(25)));
  buttons->AddButton(exportButton);
  buttons->AddButton(cancel);
  buttons->Realize();
  top->Add(buttons, 0, wxEXPAND | wxALL, gap);
  exportButton->SetDefault();
  SetAffirmativeId(wxID_OK);  // Enter
  SetEscapeId(wxID_CANCEL);   // Escape

  const bool combined = settings.format == ExportFormat::CombinedMp4;
  (settings.format == ExportFormat::Avi ? m_avi : m_mp4)->SetValue(true);
  m_join->SetValue(settings.join);
  (!combined                                        ? m_separate
   : settings.combined.layout == PictureLayout::Pip ? m_corner
                                                    : m_sideBySide)
      ->SetValue(true);
  m_timeText->SetValue(settings.combined.timeText);
  m_fullSize->SetValue(settings.combined.fullSize);
  m_skipSaved->SetValue(settings.skipSaved);

  SetSizerAndFit(top);

  for (wxWindow* control :
       std::initializer_list<wxWindow*>{m_avi, m_mp4, m_separate, m_corner, m_sideBySide}) {
    control->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { UpdateControls(); });
  }
  for (wxCheckBox* control : {m_join, m_timeText, m_fullSize, m_skipSaved}) {
    control->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { UpdateControls(); });
  }
  m_folder->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
    ShowProblem(std::string());
    UpdateSummary();
  });
  m_browse->Bind(wxEVT_BUTTON, &ExportDialog::OnBrowse, this);
  Bind(wxEVT_BUTTON, &ExportDialog::OnExport, this, wxID_OK);
  Bind(wxEVT_CHAR_HOOK, &ExportDialog::OnCharHook, this);
}

// Enter exports unless a push button has the focus (it presses that one); Escape
// cancels (wxDialog's own handling, through the escape id).
void ExportDialog::OnCharHook(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && !dynamic_cast<wxButton*>(FindFocus())) {
    wxCommandEvent press(wxEVT_BUTTON, wxID_OK);
    OnExport(press);
    return;
  }
  event.Skip();
}

// With AVI the cameras' buttons are off and their choice is ignored: an AVI file holds
// one camera.
ExportSettings ExportDialog::Settings() const {
  ExportSettings settings;
  settings.format = !m_mp4->GetValue()       ? ExportFormat::Avi
                    : m_separate->GetValue() ? ExportFormat::Mp4
                                             : ExportFormat::CombinedMp4;
  settings.join = m_join->GetValue();
  settings.combined.layout = m_sideBySide->GetValue() ? PictureLayout::Side : PictureLayout::Pip;
  settings.combined.timeText = m_timeText->GetValue();
  settings.combined.fullSize = m_fullSize->GetValue();
  settings.folder = std::filesystem::u8path(U8(m_folder->GetValue().Strip(wxString::both)));
  settings.skipSaved = m_skipSaved->GetValue();
  return settings;
}

// Choices that do not go together with the others are disabled, never refused later.
// Joining names what it makes: a file per camera, or one file of the combined picture.
void ExportDialog::UpdateControls() {
  const ExportSettings settings = Settings();
  const ChoiceAvailability available = AvailableChoices(settings);
  const wxString joinLabel =
      settings.format == ExportFormat::CombinedMp4
          ? U8(Translate("Join recordings that follow each other into one file"))
          : U8(Translate("Join recordings that follow each other into one file per camera"));
  if (m_join->GetLabel() != joinLabel) m_join->SetLabel(joinLabel);
  m_separate->Enable(available.cameras);
  m_corner->Enable(available.cameras);
  m_sideBySide->Enable(available.cameras);
  m_timeText->Enable(available.timeText);
  m_fullSize->Enable(available.fullSize);
  UpdateSummary();
}

std::vector<ListedRecording> ExportDialog::ToWrite(const ExportSettings& settings) const {
  if (!settings.skipSaved || !m_unsaved || !settings.folder.is_absolute()) return m_recordings;
  return m_unsaved(m_recordings, settings);
}

void ExportDialog::UpdateSummary() {
  const ExportSettings settings = Settings();
  const std::vector<ListedRecording> toWrite = ToWrite(settings);
  const ExportSummary summary =
      SummarizeExport(toWrite, settings.folder, m_freeSpace, m_recordings.size() - toWrite.size());
  m_summary->SetLabelText(U8(summary.text));
  m_summary->Wrap(m_summary->GetSize().x);
  Layout();
}

void ExportDialog::ShowProblem(const std::string& text) {
  if (U8(m_problem->GetLabelText()) == text) return;
  m_problem->SetLabelText(U8(text));
  m_problem->Wrap(m_problem->GetSize().x);
  GetSizer()->SetSizeHints(this);
  Layout();
}

// The picker opens at the folder typed, or its nearest existing parent while it is still
// to be made: a picker given a folder that does not exist opens wherever it likes.
void ExportDialog::OnBrowse(wxCommandEvent&) {
  const std::optional<std::filesystem::path> chosen =
      m_pickFolder(this, U8(Translate("Choose the folder to export into")),
                   PickerStartFolder(Settings().folder));
  if (chosen) m_folder->SetValue(U8(chosen->u8string()));
}

// The folder and its disk's room are checked before the dialog ends: what stands in the
// way is said here, and nothing is written; the export makes the folder.
void ExportDialog::OnExport(wxCommandEvent&) {
  const ExportSettings settings = Settings();
  const std::string problem = PrepareExport(ToWrite(settings), settings.folder, m_freeSpace);
  UpdateSummary();
  if (!problem.empty()) {
    ShowProblem(problem);
    return;
  }
  EndModal(wxID_OK);
}
