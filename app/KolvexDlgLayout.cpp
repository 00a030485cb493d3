// The main window's fixed-pixel layout: the recorder tool's places at 96 dpi, scaled to
// the monitor that shows the window, and the fonts fitted to the texts they must hold.

#include <algorithm>
#include <clocale>
#include <cmath>

#include <wx/button.h>
#include <wx/dcscreen.h>
#include <wx/display.h>
#include <wx/listctrl.h>
#include <wx/settings.h>
#include <wx/stattext.h>

#include "app/ControlIds.h"
#include "app/KolvexDlg.h"
#include "app/WindowScale.h"
#include "app/WindowText.h"
#include "core/Texts.h"
#include "platform/UiFonts.h"
#include "platform/WindowFrame.h"

namespace {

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

}  // namespace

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
