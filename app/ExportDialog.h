#pragma once
// ExportDialog: what the "書き出し..." button of a column opens for its ticked
// recordings: the format, joining, the cameras (a file each or one picture), the
// recorder's time, the folder and skipping saved recordings, with a line saying what
// will be written and whether the folder's disk holds it. It holds the export's
// settings, as the controls show them; the rules are in app/ExportChoices.h, and this is
// their window. On 書き出す it makes the folder and checks
// the room first: whatever stands in the way is said in the dialog, which stays open,
// and nothing is written.

#include <filesystem>
#include <memory>
#include <vector>

#include <wx/dialog.h>

#include "app/ExportChoices.h"
#include "app/MessageSeams.h"

class wxButton;
class wxCheckBox;
class wxConfigBase;
class wxRadioButton;
class wxStaticText;
class wxTextCtrl;

// The choices kept in a wxConfig: the program's own (HKCU\Software\Kolvex on Windows, the
// user's configuration folder elsewhere), or the one given (tests give a file).
class ConfigChoiceStore : public ChoiceStore {
 public:
  ConfigChoiceStore();
  explicit ConfigChoiceStore(std::unique_ptr<wxConfigBase> config);
  ~ConfigChoiceStore() override;
  std::optional<std::string> Read(const std::string& key) const override;
  void Write(const std::string& key, const std::string& value) override;

 private:
  std::unique_ptr<wxConfigBase> m_config;
};

// The recordings of a list whose files of a format are not all in a folder yet (the
// window's WithoutSaved over its device library).
using UnsavedQuery = std::function<std::vector<ListedRecording>(
    const std::vector<ListedRecording>& recordings, const ExportSettings& settings)>;

class ExportDialog : public wxDialog {
 public:
  // `unsaved`: which recordings skipping saved ones leaves (none given: every one).
  ExportDialog(wxWindow* owner, std::vector<ListedRecording> recordings,
               const ExportSettings& settings, FreeSpaceQuery freeSpace = FreeSpaceOf,
               UnsavedQuery unsaved = {}, PickFolderFn pickFolder = DefaultPickFolder());

  // The settings as the user left them: the combined picture's time and size as their
  // boxes show them, whatever the format. After wxID_OK the folder's disk has room.
  ExportSettings Settings() const;
  // What the summary line and the problem line say (tests read them).
  wxStaticText* SummaryLine() const { return m_summary; }
  wxStaticText* ProblemLine() const { return m_problem; }

 private:
  void CreateControls(const ExportSettings& settings);
  void UpdateControls();
  void UpdateSummary();
  void OnBrowse(wxCommandEvent& event);
  void OnExport(wxCommandEvent& event);
  void OnCharHook(wxKeyEvent& event);
  void ShowProblem(const std::string& text);
  // The ticked recordings the settings will write: those not saved yet when skipping them.
  std::vector<ListedRecording> ToWrite(const ExportSettings& settings) const;

  std::vector<ListedRecording> m_recordings;
  FreeSpaceQuery m_freeSpace;
  UnsavedQuery m_unsaved;
  PickFolderFn m_pickFolder;
  wxRadioButton* m_avi = nullptr;
  wxRadioButton* m_mp4 = nullptr;
  wxCheckBox* m_join = nullptr;
  wxRadioButton* m_separate = nullptr;
  wxRadioButton* m_corner = nullptr;
  wxRadioButton* m_sideBySide = nullptr;
  wxCheckBox* m_timeText = nullptr;
  wxCheckBox* m_fullSize = nullptr;
  wxTextCtrl* m_folder = nullptr;
  wxButton* m_browse = nullptr;
  wxCheckBox* m_skipSaved = nullptr;
  wxStaticText* m_summary = nullptr;
  wxStaticText* m_problem = nullptr;
};
