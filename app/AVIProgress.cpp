#include "app/AVIProgress.h"

#include <algorithm>

#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/translation.h>

#include "app/ControlIds.h"
#include "core/Texts.h"
#include "platform/TextEncoding.h"

namespace {

constexpr int kTimerId = 0;
constexpr int kTickMs = 1000;
constexpr size_t kMaxFailuresListed = 20;

// The dialog's layout in dialog units, the recorder tool's: the pixels follow from the
// dialog font, so the bars keep their proportions to the text at any font size.
const wxSize kDialogDlu(316, 66);
const wxPoint kSavingTextDlu(11, 10);
const wxSize kSavingTextSizeDlu(72, 8);
const wxPoint kTotalBarDlu(11, 23);
const wxPoint kCycleBarDlu(11, 40);
const wxSize kBarSizeDlu(290, 14);

// One line per recording of the report that `belongs` picks, the first
// kMaxFailuresListed of them, under `heading`; nothing when none belongs.
template <typename Belongs>
wxString RecordingLines(const ExportReport& report, const wxString& heading, Belongs belongs) {
  wxString lines;
  size_t listed = 0, count = 0;
  for (const RecordingResult& r : report.recordings) {
    if (!belongs(r.outcome)) continue;
    ++count;
    if (listed == kMaxFailuresListed) continue;
    ++listed;
    std::string line = " " + Cp932ToUtf8(r.name);
    if (!r.detail.empty()) line += ": " + r.detail;
    lines += wxString::FromUTF8(line) + "\n";
  }
  if (count == 0) return wxString();
  if (count > listed) {
    lines += wxString::Format(_(" ... and %d more"), static_cast<int>(count - listed)) + "\n";
  }
  return heading + "\n" + lines;
}

}  // namespace

wxString CompletionMessage(const ExportReport& report, const std::filesystem::path& folder) {
  const wxString folderText = wxString::FromUTF8(folder.u8string());
  if (report.AllSaved()) return wxString::Format(wxString::FromUTF8(text::kSavedMessage), folderText);
  wxString message =
      RecordingLines(report, _("These recordings could not be saved:"), [](RecordingOutcome o) {
        return o != RecordingOutcome::Saved && o != RecordingOutcome::Incomplete;
      });
  message += RecordingLines(report, _("These recordings were saved, but not whole:"),
                            [](RecordingOutcome o) { return o == RecordingOutcome::Incomplete; });
  message += wxString::Format(_("Saved in \"%s\".\n Open the folder to check?"), folderText);
  return message;
}

AVIProgress::AVIProgress(wxWindow* owner, CRuvLib& lib, std::vector<std::string> names,
                         std::filesystem::path outputFolder, MessageBoxFn messageBox,
                         OpenFolderFn openFolder)
    : wxDialog(owner, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxBORDER_SIMPLE),
      m_ruvLib(lib),
      m_names(std::move(names)),
      m_outputFolder(std::move(outputFolder)),
      m_messageBox(std::move(messageBox)),
      m_openFolder(std::move(openFolder)),
      m_timer(this, kTimerId) {
  new wxStaticText(this, wxID_ANY, wxString::FromUTF8(text::kSaving),
                   ConvertDialogToPixels(kSavingTextDlu),
                   ConvertDialogToPixels(kSavingTextSizeDlu));
  m_totalBar = new wxGauge(this, ids::kProgressTotal, 100, ConvertDialogToPixels(kTotalBarDlu),
                           ConvertDialogToPixels(kBarSizeDlu), wxGA_HORIZONTAL | wxBORDER_SIMPLE);
  m_cycleBar = new wxGauge(this, ids::kProgressCycle, 100, ConvertDialogToPixels(kCycleBarDlu),
                           ConvertDialogToPixels(kBarSizeDlu), wxGA_HORIZONTAL | wxBORDER_SIMPLE);
  m_totalBar->SetValue(0);
  m_cycleBar->SetValue(0);
  SetClientSize(ConvertDialogToPixels(kDialogDlu));
  CentreOnParent();

  // Neither Enter nor Escape may end the dialog while the job runs.
  SetEscapeId(wxID_NONE);
  SetAffirmativeId(wxID_NONE);
  Bind(wxEVT_INIT_DIALOG, &AVIProgress::OnInitDialog, this);
  Bind(wxEVT_TIMER, &AVIProgress::OnTimer, this, kTimerId);
  Bind(wxEVT_CHAR_HOOK, &AVIProgress::OnCharHook, this);
  Bind(wxEVT_CLOSE_WINDOW, &AVIProgress::OnClose, this);
}

AVIProgress::~AVIProgress() {
  m_timer.Stop();
  // Only reached with a running worker if the dialog is torn down from outside:
  // refuse its further calls so it cannot wait for us, then wait for it.
  m_uiGate.BeginShutdown();
  JoinWorker();
}

void AVIProgress::OnInitDialog(wxInitDialogEvent& event) {
  event.Skip();
  m_done = false;
  StartWorker();
  m_timer.Start(kTickMs);
}

void AVIProgress::StartWorker() {
  if (m_worker.joinable()) return;
  m_worker = std::thread([this] { ExportWorker(); });
}

void AVIProgress::ExportWorker() {
  ProgressForwarder progress(m_uiGate, *this);
  ExportJob job(m_ruvLib, m_outputFolder);
  m_report = job.Run(m_names, progress);
  m_done = true;  // the worker's last touch of the dialog
}

void AVIProgress::JoinWorker() {
  if (m_worker.joinable()) m_worker.join();
}

void AVIProgress::OnTimer(wxTimerEvent&) {
  if (m_completing || !m_done.exchange(false)) return;
  m_completing = true;
  m_timer.Stop();
  // The worker has set m_done as its last act and waits for nothing: joining is quick.
  JoinWorker();
  const int answer = m_messageBox(CompletionMessage(m_report, m_outputFolder),
                                  wxString::FromUTF8(text::kSavedCaption), wxYES_NO, this);
  if (answer == wxYES && m_openFolder) m_openFolder(m_outputFolder);
  EndModal(wxID_OK);
}

void AVIProgress::OnCharHook(wxKeyEvent& event) {
  switch (event.GetKeyCode()) {
    case WXK_ESCAPE:
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
      return;  // swallowed: the dialog ends only through its completion
    default:
      event.Skip();
  }
}

void AVIProgress::OnClose(wxCloseEvent& event) {
  if (event.CanVeto()) event.Veto();
}

void AVIProgress::SetBarRange(int barId, int maximum) {
  wxGauge* bar = barId == ids::kProgressTotal ? m_totalBar : m_cycleBar;
  bar->SetRange(std::max(maximum, 1));
}

void AVIProgress::SetBarPos(int barId, int position) {
  wxGauge* bar = barId == ids::kProgressTotal ? m_totalBar : m_cycleBar;
  bar->SetValue(std::clamp(position, 0, bar->GetRange()));
}
