#include "app/AVIProgress.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>

#include "app/ControlIds.h"
#include "common/Format.h"
#include "core/FolderErrorText.h"
#include "core/FolderLine.h"
#include "core/Printable.h"
#include "core/Texts.h"
#include "i18n/Translate.h"
#include "platform/TextEncoding.h"
#include "player/RecordingReader.h"

namespace {

constexpr int kTimerId = 0;
constexpr int kTickMs = 1000;
constexpr size_t kMaxFailuresListed = 20;

// The dialog's layout in dialog units, the recorder tool's: the pixels follow from the
// dialog font, so the bars keep their proportions to the text at any font size.
// The recording's name and "n / N" share the text's line, right of it; the 中止 button
// stands under the bars' right end, in 12 more units of height.
const wxSize kDialogDlu(316, 78);
const wxPoint kSavingTextDlu(11, 10);
const wxSize kSavingTextSizeDlu(72, 8);
const wxPoint kNameTextDlu(86, 10);
const wxSize kNameTextSizeDlu(140, 8);
const wxPoint kCountTextDlu(229, 10);
const wxSize kCountTextSizeDlu(72, 8);
const wxPoint kTotalBarDlu(11, 23);
const wxPoint kCycleBarDlu(11, 40);
const wxSize kBarSizeDlu(290, 14);
const wxPoint kStopButtonDlu(251, 58);
const wxSize kStopButtonSizeDlu(50, 14);

// A recording's name as one line of text, as kolvex-cli shows it.
wxString ShownName(const ListedRecording& recording) {
  return wxString::FromUTF8(Printable(recording.shownName));
}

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
    std::string line = " " + Printable(r.recording.shownName);
    if (!r.detail.empty()) line += ": " + r.detail;
    lines += wxString::FromUTF8(line) + "\n";
  }
  if (count == 0) return wxString();
  if (count > listed) {
    lines += wxString::Format(wxString::FromUTF8(Translate(" ... and %d more")),
                              static_cast<int>(count - listed)) +
             "\n";
  }
  return heading + "\n" + lines;
}

// `format` (UTF-8) with its one "%s" replaced by the folder; the line that holds it is
// broken after path separators where a message box would otherwise break it inside a name.
wxString WithFolder(const std::string& format, const std::filesystem::path& folder) {
  const size_t at = format.find("%s");
  if (at == std::string::npos) return wxString::FromUTF8(format);
  const size_t lineBreak = format.rfind('\n', at);
  const size_t lineStart = lineBreak == std::string::npos ? 0 : lineBreak + 1;
  const size_t lineEnd = std::min(format.find('\n', at), format.size());
  const std::string line = FolderLine(format.substr(lineStart, at - lineStart), folder.u8string(),
                                      format.substr(at + 2, lineEnd - at - 2));
  return wxString::FromUTF8(format.substr(0, lineStart) + line + format.substr(lineEnd));
}

bool AnyOutcome(const ExportReport& report, bool (*belongs)(RecordingOutcome)) {
  return std::any_of(report.recordings.begin(), report.recordings.end(),
                     [&](const RecordingResult& r) { return belongs(r.outcome); });
}

// Not saved, and nothing of it kept (a recording cut short keeps what was read).
bool NotSaved(RecordingOutcome o) {
  return o != RecordingOutcome::Saved && o != RecordingOutcome::Incomplete &&
         o != RecordingOutcome::CutShort;
}

}  // namespace

wxString CompletionCaption(const ExportReport& report, bool deviceToolExport) {
  if (report.cancelled) return wxString::FromUTF8(Translate("Export stopped"));
  if (report.folderError) {
    return wxString::FromUTF8(Translate("Some recordings could not be saved"));
  }
  // The card pulled, a card that lost contact, a damaged recording: the details say which.
  if (AnyOutcome(report, [](RecordingOutcome o) { return o == RecordingOutcome::CutShort; })) {
    return wxString::FromUTF8(Translate("Some recordings were cut short"));
  }
  if (AnyOutcome(report, NotSaved))
    return wxString::FromUTF8(Translate("Some recordings could not be saved"));
  if (AnyOutcome(report, [](RecordingOutcome o) { return o == RecordingOutcome::Incomplete; })) {
    return wxString::FromUTF8(Translate("Some recordings were saved, but not whole"));
  }
  return deviceToolExport ? wxString::FromUTF8(text::kSavedCaption)
                          : wxString::FromUTF8(Translate("Recordings exported"));
}

wxString CompletionMessage(const ExportReport& report, const std::filesystem::path& folder) {
  if (report.AllSaved() && !report.cancelled) return WithFolder(text::kSavedMessage, folder);
  if (report.folderError) return wxString::FromUTF8(FolderErrorText(folder, *report.folderError));
  wxString message;
  if (report.cancelled) {
    // kolvex-cli's summary of a stopped export: what was saved, then what was not started.
    // The counts first: the folder goes in last, with its line broken where it is too long.
    const wxString savedLine = WithFolder(Format(Translate("Saved %zu of %zu recordings in %s"),
                                                 report.SavedCount(), report.planned.size(), "%s"),
                                          folder);
    message += RecordingLines(report, savedLine,
                              [](RecordingOutcome o) { return o == RecordingOutcome::Saved; });
    if (report.SavedCount() == 0) message += savedLine + "\n";
    if (report.NotStarted() > 0) {
      message += wxString::FromUTF8(Format(Translate("Interrupted: %zu recording(s) not started."),
                                           report.NotStarted())) +
                 "\n";
    }
  }
  message += RecordingLines(
      report, wxString::FromUTF8(Translate("These recordings could not be saved:")), NotSaved);
  // Their details name the partial files, which are never the recording.
  message += RecordingLines(
      report,
      wxString::FromUTF8(
          Translate("These recordings were not saved; what was read is kept under partial names:")),
      [](RecordingOutcome o) { return o == RecordingOutcome::CutShort; });
  message += RecordingLines(
      report, wxString::FromUTF8(Translate("These recordings were saved, but not whole:")),
      [](RecordingOutcome o) { return o == RecordingOutcome::Incomplete; });
  message += WithFolder(Translate("Saved in \"%s\".\n Open the folder to check?"), folder);
  return message;
}

AVIProgress::AVIProgress(wxWindow* owner, CRuvLib& lib, ExportRequest request, Caption caption,
                         MessageBoxFn messageBox, OpenFolderFn openFolder)
    : wxDialog(owner, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxBORDER_SIMPLE),
      m_request(std::move(request)),
      m_messageBox(std::move(messageBox)),
      m_openFolder(std::move(openFolder)),
      m_deviceToolExport(caption == Caption::DeviceTool),
      m_timer(this, kTimerId),
      m_job(std::make_unique<ExportJob>(lib)) {
  new wxStaticText(this, wxID_ANY, wxString::FromUTF8(text::kSaving),
                   ConvertDialogToPixels(kSavingTextDlu),
                   ConvertDialogToPixels(kSavingTextSizeDlu));
  m_nameText = new wxStaticText(
      this, ids::kProgressName, wxString(), ConvertDialogToPixels(kNameTextDlu),
      ConvertDialogToPixels(kNameTextSizeDlu), wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
  m_countText = new wxStaticText(
      this, ids::kProgressCount, wxString(), ConvertDialogToPixels(kCountTextDlu),
      ConvertDialogToPixels(kCountTextSizeDlu), wxST_NO_AUTORESIZE | wxALIGN_RIGHT);
  m_totalBar = new wxGauge(this, ids::kProgressTotal, 100, ConvertDialogToPixels(kTotalBarDlu),
                           ConvertDialogToPixels(kBarSizeDlu), wxGA_HORIZONTAL | wxBORDER_SIMPLE);
  m_cycleBar = new wxGauge(this, ids::kProgressCycle, 100, ConvertDialogToPixels(kCycleBarDlu),
                           ConvertDialogToPixels(kBarSizeDlu), wxGA_HORIZONTAL | wxBORDER_SIMPLE);
  m_stopButton = new wxButton(this, ids::kProgressStop, wxString::FromUTF8(Translate("Stop")),
                              ConvertDialogToPixels(kStopButtonDlu),
                              ConvertDialogToPixels(kStopButtonSizeDlu));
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
  Bind(wxEVT_BUTTON, &AVIProgress::OnStop, this, ids::kProgressStop);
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

namespace {

// The bars through the UI thread; the job's order kept as the job starts.
class DialogProgress : public ProgressForwarder {
 public:
  DialogProgress(UiCallGate& gate, ProgressBars& bars, std::vector<ListedRecording>& order)
      : ProgressForwarder(gate, bars), m_order(order) {}

  void StartJob(const std::vector<ListedRecording>& exportOrder,
                const std::vector<ListedRecording>&) override {
    m_order = exportOrder;
  }

 private:
  std::vector<ListedRecording>& m_order;
};

}  // namespace

void AVIProgress::ExportWorker() {
  DialogProgress progress(m_uiGate, *this, m_order);
  m_report = m_job->Run(m_request, progress);
  m_done = true;  // the worker's last touch of the dialog
}

void AVIProgress::JoinWorker() {
  if (m_worker.joinable()) m_worker.join();
}

void AVIProgress::OnTimer(wxTimerEvent&) {
  if (!m_completing) ShowPlayerWait();
  if (m_completing || !m_done.exchange(false)) return;
  m_completing = true;
  m_timer.Stop();
  // The worker has set m_done as its last act and waits for nothing: joining is quick.
  JoinWorker();
  ShowJobEnded();
  const std::filesystem::path& folder = m_request.settings.folder;
  // A folder that could not be made is not offered to be opened.
  const long buttons = m_report.folderError ? wxOK : wxYES_NO;
  const int answer = m_messageBox(CompletionMessage(m_report, folder),
                                  CompletionCaption(m_report, m_deviceToolExport), buttons, this);
  if (answer == wxYES && m_openFolder) m_openFolder(folder);
  EndModal(wxID_OK);
}

// Behind the completion message the dialog shows a job that has ended, not one at work:
// 中止 is off, and after a job that did not save everything the total bar holds the
// recordings written and the cycle bar stands empty (the worker left both full, or where
// the job stopped).
void AVIProgress::ShowJobEnded() {
  m_stopButton->Disable();
  if (m_report.AllSaved() && !m_report.cancelled) return;
  const auto written = std::count_if(
      m_report.recordings.begin(), m_report.recordings.end(), [](const RecordingResult& r) {
        return r.outcome == RecordingOutcome::Saved || r.outcome == RecordingOutcome::Incomplete;
      });
  m_totalBar->SetRange(std::max(static_cast<int>(m_order.size()), 1));
  m_totalBar->SetValue(static_cast<int>(written));
  m_cycleBar->SetValue(0);
}

void AVIProgress::OnCharHook(wxKeyEvent& event) {
  switch (event.GetKeyCode()) {
    case WXK_ESCAPE:
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER: return;  // swallowed: the dialog ends only through its completion
    default: event.Skip();
  }
}

void AVIProgress::OnClose(wxCloseEvent& event) {
  if (event.CanVeto()) event.Veto();
}

// The job abandons the recording in hand before its next frame, removes its files and
// starts no other; the dialog then completes as after any job.
void AVIProgress::OnStop(wxCommandEvent&) {
  m_job->Cancel();
  m_stopButton->Disable();
}

void AVIProgress::SetBarRange(int barId, int maximum) {
  wxGauge* bar = barId == ids::kProgressTotal ? m_totalBar : m_cycleBar;
  bar->SetRange(std::max(maximum, 1));
}

void AVIProgress::SetBarPos(int barId, int position) {
  wxGauge* bar = barId == ids::kProgressTotal ? m_totalBar : m_cycleBar;
  bar->SetValue(std::clamp(position, 0, bar->GetRange()));
  if (barId == ids::kProgressTotal) ShowRecordingInHand(position);
}

// The device plays one recording at a time: while the player reads one, the job waits
// for it, and the dialog says so where the recording in hand is named.
void AVIProgress::ShowPlayerWait() {
  const bool waiting = DeviceBusyWith() == DeviceUser::Player;
  if (waiting == m_waitingForPlayer) return;
  m_waitingForPlayer = waiting;
  if (waiting) {
    m_nameText->SetLabelText(
        wxString::FromUTF8(Translate("Waiting for the player to finish reading...")));
  } else {
    m_nameText->SetLabelText(wxString());
  }
}

// The total bar moves to i before recording i and to N after the last one.
void AVIProgress::ShowRecordingInHand(int position) {
  const int count = static_cast<int>(m_order.size());
  if (position < 0 || count == 0) return;
  if (position < count) m_nameText->SetLabelText(ShownName(m_order[static_cast<size_t>(position)]));
  m_countText->SetLabelText(wxString::Format("%d / %d", std::min(position + 1, count), count));
}
