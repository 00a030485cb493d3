#include "app/KolvexDlg.h"

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "app/AVIProgress.h"
#include "app/ControlIds.h"
#include "app/ExportCommands.h"
#include "app/ExportDialog.h"
#include "app/KolvexIcon.h"
#include "app/PlayerView.h"
#include "app/PlayerWindow.h"
#include "app/WindowText.h"
#include "common/Diagnostic.h"
#include "core/BindingFailureText.h"
#include "core/FileInfoMenu.h"
#include "core/Texts.h"
#include "export/CardFileInfo.h"
#include "i18n/Translate.h"
#include "platform/DriveDiscovery.h"
#include "platform/Paths.h"
#include "platform/TextEncoding.h"
#include "platform/UiFonts.h"
#include "platform/WindowFrame.h"

namespace {

constexpr int kTimerId = 0;
constexpr int kRowsTimerId = 1;
constexpr int kTickMs = 500;
constexpr int kInfoItemId = wxID_HIGHEST + 1;  // the details popup's items do nothing
constexpr int kPlayItemId = wxID_HIGHEST + 2;  // the popup's "再生..." under the details

}  // namespace

CKolvexDlg::CKolvexDlg(wxWindow* parent, std::string libraryFolder, WindowSeams seams)
    : wxDialog(parent, wxID_ANY, U8(text::kTitle), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      m_libraryFolder(std::move(libraryFolder)),
      m_seams(std::move(seams)),
      m_timer(this, kTimerId),
      m_rowsTimer(this, kRowsTimerId),
      m_loader(m_ruvLib, *this),
      m_bindingRetry(m_ruvLib, m_libraryFolder) {
  // The dialog font: 9 pt, as the recorder tool's dialogs use; the controls inherit it.
  SetFont(DialogFont());
  CreateControls();
  const wxIconBundle resourceIcons = ProgramIconFromResources();
  SetIcons(resourceIcons.IsEmpty() ? KolvexIconBundle() : resourceIcons);

  Bind(wxEVT_TIMER, &CKolvexDlg::OnTimer, this, kTimerId);
  Bind(
      wxEVT_TIMER, [this](wxTimerEvent&) { m_loader.ShowNextRows(); }, kRowsTimerId);
  Bind(wxEVT_BUTTON, &CKolvexDlg::OnReload, this, ids::kReload);
  for (const ExportCommand& command : ExportCommands()) {
    Bind(wxEVT_BUTTON, &CKolvexDlg::OnExportButton, this, command.buttonId);
  }
  for (int id : ids::kExportDialogButtons) {
    Bind(wxEVT_BUTTON, &CKolvexDlg::OnExportDialogButton, this, id);
  }
  for (const auto& c : ids::kCategories) {
    Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, &CKolvexDlg::OnListRightClick, this, c.list);
    Bind(wxEVT_LIST_ITEM_ACTIVATED, &CKolvexDlg::OnListDoubleClick, this, c.list);
    m_lists[static_cast<int>(c.category)]->Bind(wxEVT_CONTEXT_MENU, &CKolvexDlg::OnListContextKey,
                                                this);
  }
  Bind(wxEVT_MENU, &CKolvexDlg::OnPlayItem, this, kPlayItemId);
  Bind(wxEVT_CHAR_HOOK, &CKolvexDlg::OnCharHook, this);
  Bind(wxEVT_MENU, &CKolvexDlg::OnAbout, this, kAboutCommand);
  // The about entry belongs in the system menu; where windows have none (GTK), a
  // context menu on the background and Alt+A offer it.
  m_aboutInSystemMenu = AppendToSystemMenu(*this, kAboutCommand, U8(text::kAboutItem));
  if (!m_aboutInSystemMenu) {
    Bind(wxEVT_CONTEXT_MENU, &CKolvexDlg::OnContextMenu, this);
    wxAcceleratorEntry about(wxACCEL_ALT, 'A', kAboutCommand);
    SetAcceleratorTable(wxAcceleratorTable(1, &about));
  }

  StartDevice();
  LayoutControls();
  if (m_waitingForLibrary) {
    SetLibraryStateText(BindingFailureText(m_startFailure));
    // The box comes once the window is up, laid out and in its place: the user sees the
    // window behind it and the window, not a blank screen, when it is closed.
    CallAfter([this] { TellStartFailure(); });
  }
  ShowLibraryState();
  UpdateTitle();
  m_cardState.SetLoadPending();
  UpdateEmptyListText();
  m_timer.Start(kTickMs);
}

CKolvexDlg::~CKolvexDlg() { ShutdownWorkers(); }

void CKolvexDlg::ShutdownWorkers() {
  if (m_shutDown) return;
  m_shutDown = true;
  m_timer.Stop();
  m_rowsTimer.Stop();
  m_loader.Shutdown();
  m_bindingRetry.Shutdown();  // it may be loading into m_ruvLib
  m_schedule.RequestStop();
  m_schedule.WaitForStop(2);
}

bool CKolvexDlg::StartDevice() {
  if (!m_ruvLib.Load(m_libraryFolder)) {
    Diagnostic("RUVLib: %s\n", m_ruvLib.LastError().c_str());
    // The window waits for the library and says why once it is up (TellStartFailure).
    m_startFailure = m_ruvLib.Failure();
    m_waitingForLibrary = true;
    return false;
  }
  return StartWatch();
}

// One box, at start only: which file to put in which folder, or what is wrong with the
// file there. The retry starts once the box is gone: a library bound meanwhile would
// otherwise start the watch from inside the box.
void CKolvexDlg::TellStartFailure() {
  if (m_shutDown || !m_waitingForLibrary) return;
  ShowMessage(BindingFailureText(m_startFailure).c_str(), text::kLibraryCaption, wxOK);
  if (m_shutDown) return;
  m_bindingRetry.Start(
      m_startFailure, [this](const BindingFailure& failure) { OnLibraryFailed(failure); },
      [this] { OnLibraryBound(); });
}

bool CKolvexDlg::StartWatch() {
  if (!m_schedule.StartWatch(&m_ruvLib, nullptr, nullptr)) {
    ShowMessage(text::kScheduleFailed, text::kStartCaption, wxOK);
    return false;
  }
  return true;
}

// Another attempt failed otherwise than the one shown: the state line says so, no box.
void CKolvexDlg::OnLibraryFailed(const BindingFailure& failure) {
  if (!m_waitingForLibrary) return;
  SetLibraryStateText(BindingFailureText(failure));
}

// The library appeared and is bound: from here on as if it had been there at start.
void CKolvexDlg::OnLibraryBound() {
  if (!m_waitingForLibrary) return;
  m_waitingForLibrary = false;
  Diagnostic("RUVLib: bound\n");
  ShowLibraryState();
  UpdateTitle();
  UpdateEmptyListText();
  StartWatch();
}

void CKolvexDlg::SetLibraryStateText(const std::string& text) {
  if (text == m_libraryStateText) return;
  m_libraryStateText = text;
  m_libraryStateLine->SetLabelText(U8(text));  // a folder's '&' is no mnemonic
  m_libraryStateLine->Wrap(m_libraryStateLine->GetSize().x);
}

void CKolvexDlg::ShowLibraryState() {
  m_libraryStateLine->Show(m_waitingForLibrary);
  for (const auto& c : ids::kCategories) {
    if (c.column >= 0) FindWindow(c.status)->Show(!m_waitingForLibrary);
  }
}

uint8_t CKolvexDlg::DriveNumber() const { return m_schedule.DriveNumber(); }

// ---- layout ----

void CKolvexDlg::CreateControls() {
  // Template order, which is also the tab order of the shown controls.
  auto button = [this](int id, const char* caption) {
    return new wxButton(this, id, U8(caption), wxDefaultPosition, wxDefaultSize);
  };
  auto list = [this](int id) { return new RecordingListCtrl(this, id); };
  auto group = [this](const ids::CategoryControls& c) {
    new wxStaticBox(this, c.groupBox, U8(text::kCategoryCaptions[static_cast<int>(c.category)]));
  };
  auto status = [this](const ids::CategoryControls& c) {
    m_statusLines[static_cast<int>(c.category)] =
        new wxStaticText(this, c.status, U8(text::kStaticPlaceholder), wxDefaultPosition,
                         wxDefaultSize, wxALIGN_LEFT | wxST_NO_AUTORESIZE);
  };
  using RC = RecordingCategory;
  const auto& E = ids::ControlsOf(RC::Event);
  const auto& R = ids::ControlsOf(RC::Continuous);
  const auto& P = ids::ControlsOf(RC::ParkingP);
  const auto& M = ids::ControlsOf(RC::ParkingM);
  const auto& X = ids::ControlsOf(RC::Manual);

  button(E.aviButton, text::kAviButton);
  group(E);
  group(R);
  group(M);
  group(X);
  for (const auto* c : {&E, &R, &M, &X}) m_lists[static_cast<int>(c->category)] = list(c->list);
  button(R.aviButton, text::kAviButton);
  button(M.aviButton, text::kAviButton);
  button(X.aviButton, text::kAviButton);
  m_reloadButton = button(ids::kReload, text::kReloadButton);
  for (const auto* c : {&E, &R, &M, &X}) button(c->backupButton, text::kBackupButton);
  for (const auto* c : {&E, &R, &M, &X}) status(*c);
  m_lists[static_cast<int>(RC::ParkingP)] = list(P.list);
  group(P);
  status(P);
  button(P.aviButton, text::kAviButton);
  button(P.backupButton, text::kBackupButton);

  // The controls of the Manual category are never shown; they keep their template places.
  const auto hideAt = [this](int id, wxPoint dlu, wxSize sizeDlu) {
    wxWindow* w = FindWindow(id);
    w->SetSize(wxRect(ConvertDialogToPixels(dlu), ConvertDialogToPixels(sizeDlu)));
    w->Hide();
  };
  hideAt(X.list, {268, 87}, {60, 50});
  hideAt(X.groupBox, {190, 37}, {48, 40});
  hideAt(X.aviButton, {189, 156}, {50, 14});
  hideAt(X.backupButton, {190, 175}, {50, 14});
  hideAt(X.status, {252, 7}, {19, 8});
  m_libraryStateLine = new wxStaticText(this, ids::kLibraryState, wxString(), wxDefaultPosition,
                                        wxDefaultSize, wxALIGN_LEFT | wxST_NO_AUTORESIZE);
  m_libraryStateLine->Hide();
  // Our own "書き出し..." of each shown column, in the Tab order right after its "AVI変換".
  for (const auto& c : ids::kCategories) {
    if (c.column < 0) continue;
    auto* exportButton =
        new wxButton(this, ids::kExportDialogButtons[c.column], U8(Translate("Export...")));
    exportButton->MoveAfterInTabOrder(FindWindow(c.aviButton));
  }
  FindWindow(E.aviButton)->SetFocus();
}

RecordingListCtrl* CKolvexDlg::ListOf(RecordingCategory category) const {
  return m_lists[static_cast<int>(category)];
}

wxStaticText* CKolvexDlg::StatusOf(RecordingCategory category) const {
  return m_statusLines[static_cast<int>(category)];
}

void CKolvexDlg::ShowZeroStatus() {
  for (const auto& c : ids::kCategories) {
    m_statusLines[static_cast<int>(c.category)]->SetLabel(U8(kEmptyCategoryStatus));
  }
}

// Without a card the empty lists say what to do; the status lines keep the device
// tool's zeros. While the library is missing the state line says it instead.
void CKolvexDlg::UpdateEmptyListText() {
  const bool noCard = m_cardState.LoadPending() && !m_waitingForLibrary;
  const wxString text = noCard ? U8(Translate("Insert the recorder's SD card.")) : wxString();
  for (const auto& c : ids::kCategories) {
    if (c.column >= 0) m_lists[static_cast<int>(c.category)]->SetEmptyText(text);
  }
}

void CKolvexDlg::ClearAllLists() {
  m_loader.Invalidate();
  for (RecordingListCtrl* list : m_lists) list->ClearRows();
}

// ---- the card machine ----

void CKolvexDlg::OnTimer(wxTimerEvent&) {
  switch (m_cardState.Tick(DriveNumber())) {
    case CardTickAction::LoadCard:
      ReloadLists();
      UpdateTitle();
      UpdateEmptyListText();
      break;
    case CardTickAction::ClearLists:
      m_reloadButton->Hide();
      ClearAllLists();
      ShowZeroStatus();
      UpdateTitle();
      UpdateEmptyListText();
      break;
    case CardTickAction::None: break;
  }
}

void CKolvexDlg::OnReload(wxCommandEvent&) {
  if (CardPresence::ReloadSeesCard(DriveNumber())) {
    ReloadLists();
    return;
  }
  ClearAllLists();
  ShowMessage(text::kNoCard, text::kErrorCaption, wxOK);
}

void CKolvexDlg::ReloadLists() {
  ClearAllLists();
  m_loader.Start();
}

void CKolvexDlg::UpdateTitle() {
  const uint8_t drive = DriveNumber();
  wxString title = U8(text::kTitle);
  if (m_waitingForLibrary) {
    const std::string& file = m_startFailure.fileName.empty() ? std::string(CRuvLib::kLibraryName)
                                                              : m_startFailure.fileName;
    title +=
        " - " + wxString::Format(U8(Translate("Waiting for the recorder maker's %s")), U8(file));
  } else if (drive != 0) {
    const std::string root = FindCardDrive(static_cast<int8_t>(drive));
    title = wxString::Format(U8(text::kTitleWithDrive), U8(root));
  }
  if (GetTitle() != title) SetTitle(title);
}

// ---- the lists, as the loader fills them ----

void CKolvexDlg::ReserveRows(int category, const RecordingRow* rows, size_t count) {
  m_lists[category]->ReserveRows(rows, count);
}

void CKolvexDlg::AppendRows(int category, const RecordingRow* rows, size_t count) {
  m_lists[category]->AppendRows(rows, count);
}

void CKolvexDlg::SetStatus(int category, const std::string& text) {
  m_statusLines[category]->SetLabel(U8(text));
}

// A timer, not a queued call: queued calls run back to back, while a timer lets the
// event loop serve paints, input and the other timers first.
void CKolvexDlg::ScheduleNextBatch() { m_rowsTimer.StartOnce(1); }

// ---- details popup ----

void CKolvexDlg::OnListRightClick(wxListEvent& event) {
  const auto* controls = ids::CategoryOfList(event.GetId());
  const long row = event.GetIndex();
  if (!controls || row < 0) return;
  ShowFileInfoMenu(static_cast<int>(controls->category), row, wxDefaultPosition);
}

// The context-menu key and Shift+F10 show the focused row's details, as a right click
// shows the clicked row's. (A right click also comes here, with the mouse's place: its
// own row event has shown the popup already.)
void CKolvexDlg::OnListContextKey(wxContextMenuEvent& event) {
  auto* list = dynamic_cast<RecordingListCtrl*>(event.GetEventObject());
  for (wxWindow* w = dynamic_cast<wxWindow*>(event.GetEventObject()); w && !list;
       w = w->GetParent()) {
    list = dynamic_cast<RecordingListCtrl*>(w);
  }
  if (!list || event.GetPosition() != wxDefaultPosition) {
    event.Skip();
    return;
  }
  const auto* controls = ids::CategoryOfList(list->GetId());
  long row = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
  if (row < 0) row = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  if (!controls || row < 0) return;
  // Beside the row, not wherever the mouse happens to be.
  wxRect rect;
  wxPoint where = wxDefaultPosition;
  if (list->GetItemRect(row, rect)) {
    where =
        ScreenToClient(list->ClientToScreen(wxPoint(rect.x + rect.width / 4, rect.GetBottom())));
  }
  ShowFileInfoMenu(static_cast<int>(controls->category), row, where);
}

void CKolvexDlg::ShowFileInfoMenu(int category, long row, const wxPoint& where) {
  const RecordingRows& rows = m_lists[category]->Rows();
  if (static_cast<unsigned long>(row) >= rows.size()) return;
  const std::string rawName(rows.RawNameOf(row));
  wxMenu menu;
  FileInfoRecord record;
  FetchFileInfo(m_ruvLib, static_cast<uint8_t>(category), rawName, record);
  for (const std::string& line : FileInfoMenuLines(category, Cp932ToUtf8(rawName), record)) {
    wxString label = U8(line);
    label.Replace("&", "&&");  // a name's '&' is no mnemonic
    menu.Append(kInfoItemId, label);
  }
  menu.AppendSeparator();
  menu.Append(kPlayItemId, U8(Translate("Play...")));
  m_popupRecording = {category, row, rawName};
  m_seams.popupMenu(this, menu, where);
}

// "再生...": the player opens once the popup is gone, for the row it was shown for, if
// the list still holds that recording there.
void CKolvexDlg::OnPlayItem(wxCommandEvent&) {
  const PopupRecording chosen = m_popupRecording;
  CallAfter([this, chosen] {
    if (m_shutDown) return;
    const RecordingRows& rows = m_lists[chosen.category]->Rows();
    if (static_cast<unsigned long>(chosen.row) >= rows.size()) return;
    if (rows.RawNameOf(chosen.row) != chosen.rawName) return;
    OpenPlayer(chosen.category, chosen.row);
  });
}

// ---- the player ----

void CKolvexDlg::OpenPlayer(int category, long row) {
  const RecordingRows& rows = m_lists[category]->Rows();
  std::vector<ListedRecording> column;
  column.reserve(rows.size());
  for (size_t r = 0; r < rows.size(); ++r) column.push_back(rows.ListedOf(r));
  PlayerHost host;
  host.lib = &m_ruvLib;
  host.seams = m_seams;
  host.cardPresent = [this] { return CardPresence::ReloadSeesCard(DriveNumber()); };
  host.exportRange = [this](wxWindow* owner, std::vector<ListedRecording> recordings,
                            ExportRange range) {
    ExportRangeThroughDialog(owner, std::move(recordings), range);
  };
  host.exportFolder = [this] {
    std::unique_ptr<ChoiceStore> store = m_seams.choiceStore ? m_seams.choiceStore() : nullptr;
    return store ? LoadSettings(*store, DefaultOutputFolder()).folder : DefaultOutputFolder();
  };
  PlayerWindow player(this, std::move(host), std::move(column), static_cast<size_t>(row));
  m_seams.showDialog(player);
}

// "範囲を書き出し..." of the player: the export dialog over the player for `recordings`,
// then the progress dialog with its settings and the part.
void CKolvexDlg::ExportRangeThroughDialog(wxWindow* owner, std::vector<ListedRecording> recordings,
                                          const ExportRange& range) {
  std::unique_ptr<ChoiceStore> store = m_seams.choiceStore ? m_seams.choiceStore() : nullptr;
  ExportSettings remembered;
  remembered.folder = DefaultOutputFolder();
  if (store) remembered = LoadSettings(*store, remembered.folder);
  ExportDialog dialog(owner, recordings, remembered, m_seams.freeSpace, {}, m_seams.pickFolder);
  dialog.SetTitle(dialog.GetTitle() + U8(RangeTitleSuffix(range)));
  if (m_seams.showDialog(dialog) != wxID_OK) return;
  ExportSettings settings = dialog.Settings();
  if (store) SaveSettings(*store, settings);
  // A part is cut on the export's clock (a run's, when it spans recordings); files of
  // the whole recording in the folder never count as this part saved.
  settings.range = range;
  settings.join = settings.join || recordings.size() > 1;
  settings.skipSaved = false;
  AVIProgress progress(owner, m_ruvLib, ExportRequest{std::move(recordings), settings},
                       AVIProgress::Caption::Export, m_seams.messageBox, m_seams.openFolder);
  progress.ShowModal();
}

// ---- export commands ----

void CKolvexDlg::OnExportButton(wxCommandEvent& event) {
  const ExportCommand* command = FindExportCommand(event.GetId());
  if (!command) return;
  std::vector<ListedRecording> recordings =
      m_lists[static_cast<int>(command->category)]->Rows().TickedRecordings();
  if (recordings.empty()) {
    ShowMessage(EmptyChoiceMessage(*command), text::kErrorCaption, wxOK);
    return;
  }
  // As the recorder tool: AVI files, each alone, into a folder made one level deep.
  ExportSettings settings;
  settings.folder = DefaultOutputFolder();
  settings.folderMaking = FolderMaking::OneLevel;
  RunExport(std::move(recordings), settings, AVIProgress::Caption::DeviceTool);
}

// "書き出し...": the export dialog for the column's ticked rows, then the same export as
// "AVI変換" with the dialog's settings.
void CKolvexDlg::OnExportDialogButton(wxCommandEvent& event) {
  const ids::CategoryControls* controls = nullptr;
  for (const auto& c : ids::kCategories) {
    if (c.column >= 0 && ids::kExportDialogButtons[c.column] == event.GetId()) controls = &c;
  }
  if (!controls) return;
  std::vector<ListedRecording> recordings =
      m_lists[static_cast<int>(controls->category)]->Rows().TickedRecordings();
  if (recordings.empty()) {
    m_seams.messageBox(U8(Translate("Tick the recordings to export in the list first.")),
                       U8(text::kLibraryCaption), wxOK, this);
    return;
  }
  std::unique_ptr<ChoiceStore> store = m_seams.choiceStore ? m_seams.choiceStore() : nullptr;
  ExportSettings remembered;
  remembered.folder = DefaultOutputFolder();
  if (store) remembered = LoadSettings(*store, remembered.folder);
  // The summary is made anew at each change of the dialog: the card is asked once for
  // each recording while it is open, then by the export.
  CardFileInfo cardInfo(m_ruvLib);
  const UnsavedQuery unsaved = [&cardInfo](const std::vector<ListedRecording>& ticked,
                                           const ExportSettings& settings) {
    return WithoutSaved(cardInfo, ticked, settings);
  };
  ExportDialog dialog(this, recordings, remembered, m_seams.freeSpace, unsaved, m_seams.pickFolder);
  if (m_seams.showDialog(dialog) != wxID_OK) return;
  const ExportSettings settings = dialog.Settings();
  if (store) SaveSettings(*store, settings);
  if (settings.skipSaved && WithoutSaved(cardInfo, recordings, settings).empty()) {
    m_seams.messageBox(
        wxString::Format(U8(Translate("Every ticked recording is already saved in %s.")),
                         U8(settings.folder.u8string())),
        U8(text::kLibraryCaption), wxOK, this);
    return;
  }
  RunExport(std::move(recordings), settings, AVIProgress::Caption::Export);
}

// Every export of the window: one request, run by the progress dialog.
void CKolvexDlg::RunExport(std::vector<ListedRecording> recordings, const ExportSettings& settings,
                           AVIProgress::Caption caption) {
  AVIProgress progress(this, m_ruvLib, ExportRequest{std::move(recordings), settings}, caption,
                       m_seams.messageBox, m_seams.openFolder);
  progress.ShowModal();
}

void CKolvexDlg::OnListDoubleClick(wxListEvent& event) {
  const auto* controls = ids::CategoryOfList(event.GetId());
  if (!controls || event.GetIndex() < 0) return;
  m_lists[static_cast<int>(controls->category)]->UntickAll();
}

// ---- keys, about, messages ----

void CKolvexDlg::OnCharHook(wxKeyEvent& event) {
  switch (event.GetKeyCode()) {
    case WXK_ESCAPE: EndWindow(wxID_CANCEL); return;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
      // Enter presses a focused push button; anywhere else it ends the program.
      if (!dynamic_cast<wxButton*>(FindFocus())) {
        EndWindow(wxID_OK);
        return;
      }
      break;
    default: break;
  }
  event.Skip();
}

void CKolvexDlg::EndWindow(int result) {
  if (IsModal()) {
    EndModal(result);
  } else {
    Close();
  }
}

void CKolvexDlg::OnContextMenu(wxContextMenuEvent& event) {
  if (event.GetEventObject() != this) return;  // the lists have their own right click
  wxMenu menu;
  menu.Append(kAboutCommand, U8(text::kAboutItem));
  m_seams.popupMenu(this, menu, wxDefaultPosition);
}

void CKolvexDlg::OnAbout(wxCommandEvent&) { ShowAboutBox(this); }

int CKolvexDlg::ShowMessage(const char* message, const char* caption, long style) {
  return m_seams.messageBox(U8(message), U8(caption), style, this);
}
