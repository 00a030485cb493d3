#include "app/KolvexDlg.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>

#include <wx/button.h>
#include <wx/dcscreen.h>
#include <wx/display.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "app/AVIProgress.h"
#include "app/ControlIds.h"
#include "app/ExportCommands.h"
#include "app/ExportDialog.h"
#include "app/KolvexIcon.h"
#include "app/WindowScale.h"
#include "common/Diagnostic.h"
#include "core/BindingFailureText.h"
#include "core/FileInfoMenu.h"
#include "core/Texts.h"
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

// The window's geometry in pixels.
constexpr int kColumnWidth = 250;
constexpr int kListHeight = 500;
constexpr int kGap = 20;
constexpr int kTop = 50;

wxRect GroupBoxPlace(int k) {
  return {kGap / 2 + k * (kColumnWidth + kGap), kTop / 2 + 10, kColumnWidth + kGap,
          kListHeight + 55};
}
wxRect ListPlace(int k) {
  return {kGap + k * (kColumnWidth + kGap), kTop, kColumnWidth, kListHeight};
}
wxRect StatusPlace(int k) {
  return {k * kColumnWidth + (k + 4) * kGap - 40, kTop / 3 - 5, 260, 15};
}
wxRect AviButtonPlace(int k) {
  return {kGap + k * (kColumnWidth + kGap), kListHeight + kTop + 5, 100, 25};
}
wxRect BackupButtonPlace(int k) {
  const wxRect avi = AviButtonPlace(k);
  return {avi.x + 105, avi.y, 100, 25};
}
const wxRect kWindowPlace(150, 150, 4 * kColumnWidth + 5 * kGap + 10, 635);
const wxRect kReloadPlace(4 * kColumnWidth + 5 * kGap - 80, kListHeight + kTop + 5, 60, 25);
// The line that stands in for the four status lines while the device library is
// missing: above the lists, from the first one's left edge to the last one's right, two
// lines high so that a long folder name still fits.
const wxRect kLibraryStatePlace(ListPlace(0).x, 4, ListPlace(3).GetRight() + 1 - ListPlace(0).x,
                                28);

// The list columns' headers; their widths are shared out at start (ShareListColumns).
constexpr const char* kColumnHeaders[] = {" ", "映像名", "容量", "時間"};
// What the four columns take of the list's 250 pixels, at 96 dpi.
constexpr int kColumnsTotalWidth = 229;
// The list font's cell height and the rows' height, at 96 dpi.
constexpr int kListFontCellHeight = 12;
constexpr int kRowHeight = 14;
// The right and bottom edges of the controls (the group boxes), at 96 dpi: the client
// area must hold them.
const wxSize kContentExtent(GroupBoxPlace(3).GetRight() + 1, GroupBoxPlace(0).GetBottom() + 1);

wxString U8(const char* s) { return wxString::FromUTF8(s); }
wxString U8(const std::string& s) { return wxString::FromUTF8(s.data(), s.size()); }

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
  }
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
    auto* exportButton = new wxButton(this, ids::kExportDialogButtons[c.column], _("Export..."));
    exportButton->MoveAfterInTabOrder(FindWindow(c.aviButton));
  }
  FindWindow(E.aviButton)->SetFocus();
}

void CKolvexDlg::LayoutControls() {
  // The recorder tool's call. "Japaness" names no locale here, so the C locale stays
  // and the status lines' "%0.2f" keeps its '.' as the decimal point.
  std::setlocale(LC_ALL, "Japaness");
  PlaceWindow();
  // The status lines' own font, in which the widest status text fits their 260 px.
  const wxRect status = ScaledPlace(StatusPlace(0));
  m_statusFont = FittingFont(StatusFont().Scaled(static_cast<float>(m_fontScale)),
                             {{WidestStatusText(), status.width, status.height}});
  for (const auto& c : ids::kCategories) FindWindow(c.status)->SetFont(m_statusFont);
  m_libraryStateLine->SetFont(m_statusFont);
  m_libraryStateLine->SetSize(ScaledPlace(kLibraryStatePlace));
  ShowZeroStatus();
  for (const auto& c : ids::kCategories) {
    if (c.column < 0) continue;
    FindWindow(c.status)->SetSize(ScaledPlace(StatusPlace(c.column)));
    FindWindow(c.groupBox)->SetSize(ScaledPlace(GroupBoxPlace(c.column)));
    FindWindow(c.list)->SetSize(ScaledPlace(ListPlace(c.column)));
    FindWindow(c.aviButton)->SetSize(ScaledPlace(AviButtonPlace(c.column)));
    FindWindow(c.backupButton)->SetSize(ScaledPlace(BackupButtonPlace(c.column)));
    // The backup button is never shown: its place is the export dialog's button's.
    FindWindow(ids::kExportDialogButtons[c.column])
        ->SetSize(ScaledPlace(BackupButtonPlace(c.column)));
  }
  m_reloadButton->SetSize(ScaledPlace(kReloadPlace));
  for (const auto& c : ids::kCategories) FindWindow(c.backupButton)->Hide();
  m_reloadButton->Hide();

  // The layout's 12 px cells. A face wider than MS UI Gothic (where the system lacks
  // it) whose widest texts the lists cannot hold even so takes a cell a pixel smaller
  // at a time, down to five sixths of it: the names are then cut rather than the text
  // made illegible.
  const int layoutCell = Scaled(kListFontCellHeight);
  for (int cell = layoutCell; cell >= SmallestListFontCell(layoutCell); --cell) {
    m_listFont = ListFont(cell);
    for (const auto& c : ids::kCategories) {
      if (c.column >= 0) m_lists[static_cast<int>(c.category)]->SetFont(m_listFont);
    }
    // Measured in the font as the lists hold it: a window may remake a font it takes.
    if (ShareListColumns(m_columnWidths)) break;
  }
  // An empty 1 x 14 image list only gives the rows their height.
  m_rowHeightImages = std::make_unique<wxImageList>(1, Scaled(kRowHeight), false, 1);
  for (const auto& c : ids::kCategories) {
    if (c.column >= 0) PrepareList(m_lists[static_cast<int>(c.category)]);
  }
}

int CKolvexDlg::Scaled(int pixels) const {
  return static_cast<int>(std::lround(pixels * m_layoutScale));
}

wxSize CKolvexDlg::Scaled(const wxSize& size) const { return {Scaled(size.x), Scaled(size.y)}; }

wxRect CKolvexDlg::ScaledPlace(const wxRect& place) const {
  return {wxPoint(Scaled(place.x), Scaled(place.y)), Scaled(place.GetSize())};
}

// The scale the layout is drawn at on the monitor that shows the window: the display's,
// or a smaller one where the window would not fit the monitor's work area (never below
// the layout's 96-dpi pixels). The fonts shrink with the layout.
void CKolvexDlg::ChooseLayoutScale() {
  const double displayScale = wxWindow::FromDIP(1000) / 1000.0;
  const int display = wxDisplay::GetFromPoint(wxWindow::FromDIP(kWindowPlace.GetPosition()));
  const wxRect area =
      wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
  m_layoutScale = displayScale;
  SetSize(ScaledPlace(kWindowPlace));
  const wxSize frame = GetSize() - GetClientSize();
  LayoutOnScreen screen;
  screen.displayScale = displayScale;
  // Where the window system scales pixels itself (GTK), the 96-dpi pixels are fewer.
  screen.smallestScale = std::min(displayScale, 1 / GetContentScaleFactor());
  screen.window = {kWindowPlace.width, kWindowPlace.height};
  screen.content = {kContentExtent.x, kContentExtent.y};
  screen.frame = {frame.x, frame.y};
  screen.workArea = {area.width, area.height};
  m_layoutScale = FittingLayoutScale(screen);
  m_fontScale = m_layoutScale / displayScale;
  if (m_fontScale < 1) {
    const wxFont font = GetFont().Scaled(static_cast<float>(m_fontScale));
    SetFont(font);
    for (wxWindow* child : GetChildren()) child->SetFont(font);
  }
}

// The layout's 1110 x 635 at (150, 150), scaled (ChooseLayoutScale). A frame that grows
// less than its contents at a high dpi would cut the group boxes, so the client area is
// made to hold them; and the window is moved, not cut, where the work area ends.
void CKolvexDlg::PlaceWindow() {
  ChooseLayoutScale();
  SetSize(ScaledPlace(kWindowPlace));
  const wxSize needed = Scaled(kContentExtent);
  const wxSize client = GetClientSize();
  if (client.x < needed.x || client.y < needed.y) {
    SetClientSize(std::max(client.x, needed.x), std::max(client.y, needed.y));
  }
  const int display = wxDisplay::GetFromWindow(this);
  const wxRect area =
      wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
  wxRect place = GetRect();
  place.x = std::max(area.x, std::min(place.x, area.GetRight() + 1 - place.width));
  place.y = std::max(area.y, std::min(place.y, area.GetBottom() + 1 - place.height));
  if (place.GetPosition() != GetPosition()) Move(place.GetPosition());
}

int CKolvexDlg::SmallestListFontCell(int layoutCell) { return layoutCell * 5 / 6; }

// The widest texts the controls can be given: a status line with the largest values its
// fields are laid out for, and the widest name, size and length of a row.
std::string CKolvexDlg::WidestStatusText() {
  // 9999 recordings of 999.99 GiB and 99:59 hours on a 999.999 GB partition.
  return FormatCategoryStatus(9999, static_cast<uint64_t>(999.99 * 1073741824.0),
                              99 * 3600 + 59 * 60 - 15, 999999);
}

std::vector<std::vector<std::string>> CKolvexDlg::WidestCellTexts() {
  // A name of each category's first letter: their widths differ in a proportional face.
  return {{""},
          {"E20261215_083012", "R20261215_083012", "P20261215_083012", "M20261215_083012"},
          {FormatSizeText(UINT32_MAX)},
          {FormatSecondsText(9999)}};
}

// The lists' 229 pixels shared out in the lists' font: the size and length columns get
// what their widest value (and header) needs, the check box column what its box needs,
// and the name column the rest. The recorder tool's 20/126/43/40 cut "4095M" and
// "9999秒" at a legible size while the name column had room to spare.
bool CKolvexDlg::ShareListColumns(std::array<int, 4>& widths) {
  const wxListCtrl* list = m_lists[static_cast<int>(RecordingCategory::Event)];
  // The control's own padding and check box keep the display's scale whatever the layout's.
  const int margins = wxWindow::FromDIP(ListCellTextMargins());
  const auto widest = WidestCellTexts();
  auto needed = [&](int column) {
    int width = list->GetTextExtent(U8(kColumnHeaders[column])).x;
    for (const std::string& text : widest[column])
      width = std::max(width, list->GetTextExtent(U8(text)).x);
    return width + margins;
  };
  widths[0] = wxWindow::FromDIP(ListCheckBoxColumnWidth(*this));
  widths[1] = needed(1);
  widths[2] = needed(2);
  widths[3] = needed(3);
  // The columns keep to the layout's 229 pixels where the texts allow (as MS UI
  // Gothic's do); a wider face may take the list's inside up to a vertical scroll bar,
  // which may cover the last column's right padding but never its text.
  const int inside =
      list->GetClientSize().x - wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, list) + margins / 2;
  const int wanted = widths[0] + widths[1] + widths[2] + widths[3];
  const int total = std::max(Scaled(kColumnsTotalWidth), std::min(wanted, inside));
  widths[1] = total - widths[0] - widths[2] - widths[3];  // the name takes what is left
  return wanted <= total;
}

// `font`, or the largest smaller size of it (down to 6 pt) in which every text fits its
// place: the systems' faces differ in width, and a cut text hides a value.
wxFont CKolvexDlg::FittingFont(wxFont font, const std::vector<TextInWidth>& texts) {
  const double smallestPoints = 6 * m_fontScale;
  auto fits = [&](const wxFont& candidate) {
    wxScreenDC dc;
    dc.SetFont(candidate);
    for (const TextInWidth& t : texts) {
      wxCoord width = 0, height = 0;
      dc.GetTextExtent(wxString::FromUTF8(t.text), &width, &height);
      if (width > t.width || (t.height > 0 && height > t.height)) return false;
    }
    return true;
  };
  while (!fits(font) && font.GetFractionalPointSize() > smallestPoints) {
    font.SetFractionalPointSize(font.GetFractionalPointSize() - 0.5);
  }
  return font;
}

void CKolvexDlg::PrepareList(wxListCtrl* list) {
  list->EnableCheckBoxes(true);
  list->SetImageList(m_rowHeightImages.get(), wxIMAGE_LIST_SMALL);
  for (size_t i = 0; i < m_columnWidths.size(); ++i) {
    list->AppendColumn(U8(kColumnHeaders[i]), wxLIST_FORMAT_LEFT, m_columnWidths[i]);
  }
  list->DeleteAllItems();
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
  const wxString text = noCard ? _("Insert the recorder's SD card.") : wxString();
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
    title += " - " + wxString::Format(_("Waiting for the recorder maker's %s"), U8(file));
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
  const RecordingRows& rows = m_lists[static_cast<int>(controls->category)]->Rows();
  if (static_cast<unsigned long>(row) >= rows.size()) return;
  ShowFileInfoMenu(static_cast<int>(controls->category), std::string(rows.RawNameOf(row)));
}

void CKolvexDlg::ShowFileInfoMenu(int category, const std::string& rawName) {
  wxMenu menu;
  FileInfoRecord record;
  FetchFileInfo(m_ruvLib, static_cast<uint8_t>(category), rawName, record);
  for (const std::string& line : FileInfoMenuLines(category, Cp932ToUtf8(rawName), record)) {
    wxString label = U8(line);
    label.Replace("&", "&&");  // a name's '&' is no mnemonic
    menu.Append(kInfoItemId, label);
  }
  m_seams.popupMenu(this, menu);
}

// ---- export commands ----

void CKolvexDlg::OnExportButton(wxCommandEvent& event) {
  const ExportCommand* command = FindExportCommand(event.GetId());
  if (!command) return;
  const int c = static_cast<int>(command->category);
  ExportRequest request;
  request.recordings = m_lists[c]->Rows().TickedRecordings();
  if (request.recordings.empty()) {
    ShowMessage(EmptyChoiceMessage(*command), text::kErrorCaption, wxOK);
    return;
  }
  // As the recorder tool: AVI files, each alone, into a folder made one level deep.
  request.settings.folder = DefaultOutputFolder();
  request.settings.folderMaking = FolderMaking::OneLevel;
  AVIProgress progress(this, m_ruvLib, std::move(request), AVIProgress::Caption::DeviceTool,
                       m_seams.messageBox, m_seams.openFolder);
  progress.ShowModal();
}

// "書き出し...": the export dialog for the column's ticked rows, then the same progress
// dialog as "AVI変換" with the dialog's settings and folder.
void CKolvexDlg::OnExportDialogButton(wxCommandEvent& event) {
  const ids::CategoryControls* controls = nullptr;
  for (const auto& c : ids::kCategories) {
    if (c.column >= 0 && ids::kExportDialogButtons[c.column] == event.GetId()) controls = &c;
  }
  if (!controls) return;
  std::vector<ListedRecording> recordings =
      m_lists[static_cast<int>(controls->category)]->Rows().TickedRecordings();
  if (recordings.empty()) {
    m_seams.messageBox(_("Tick the recordings to export in the list first."),
                       U8(text::kLibraryCaption), wxOK, this);
    return;
  }
  std::unique_ptr<ChoiceStore> store = m_seams.choiceStore ? m_seams.choiceStore() : nullptr;
  ExportChoices remembered;
  remembered.folder = DefaultOutputFolder();
  if (store) remembered = LoadChoices(*store, remembered.folder);
  const UnsavedQuery unsaved = [this](const std::vector<ListedRecording>& ticked,
                                      const ExportSettings& settings) {
    return WithoutSaved(m_ruvLib, ticked, settings);
  };
  ExportDialog dialog(this, recordings, remembered, m_seams.freeSpace, unsaved, m_seams.pickFolder);
  if (m_seams.showDialog(dialog) != wxID_OK) return;
  const ExportChoices choices = dialog.Choices();
  if (store) SaveChoices(*store, choices);
  const ExportSettings settings = SettingsOf(choices);
  if (settings.skipSaved) {
    if (WithoutSaved(m_ruvLib, recordings, settings).empty()) {
      m_seams.messageBox(wxString::Format(_("Every ticked recording is already saved in %s."),
                                          U8(choices.folder.u8string())),
                         U8(text::kLibraryCaption), wxOK, this);
      return;
    }
  }
  AVIProgress progress(this, m_ruvLib, ExportRequest{std::move(recordings), settings},
                       AVIProgress::Caption::Export, m_seams.messageBox, m_seams.openFolder);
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
  m_seams.popupMenu(this, menu);
}

void CKolvexDlg::OnAbout(wxCommandEvent&) { ShowAboutBox(this); }

int CKolvexDlg::ShowMessage(const char* message, const char* caption, long style) {
  return m_seams.messageBox(U8(message), U8(caption), style, this);
}
