#include "app/RecordingListCtrl.h"

#include <algorithm>

#include <wx/settings.h>
#include <wx/stattext.h>

namespace {

// The empty list's line stands this far from the rows area's edges, at 96 dpi.
constexpr int kEmptyTextMargin = 8;

}  // namespace

// wxCLIP_CHILDREN: a native list paints around the empty list's line, not over it.
RecordingListCtrl::RecordingListCtrl(wxWindow* parent, wxWindowID id)
    : wxListCtrl(parent, id, wxDefaultPosition, wxDefaultSize,
                 wxLC_REPORT | wxLC_VIRTUAL | wxLC_HRULES | wxLC_VRULES | wxBORDER_SUNKEN |
                     wxCLIP_CHILDREN) {
  Bind(wxEVT_LIST_ITEM_CHECKED, &RecordingListCtrl::OnCheckChanged, this);
  Bind(wxEVT_LIST_ITEM_UNCHECKED, &RecordingListCtrl::OnCheckChanged, this);
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    event.Skip();
    CallAfter([this] { UpdateEmptyText(); });  // once the rows area has its new size
  });
}

void RecordingListCtrl::SetEmptyText(const wxString& text) {
  if (text == m_emptyText) return;
  m_emptyText = text;
  UpdateEmptyText();
}

// The window the rows are drawn in: a list made of windows of its own (the generic list
// of GTK: a header and the rows) draws them in its largest child, which would cover a
// line put on the list itself; the native list draws them in itself.
wxWindow* RecordingListCtrl::RowsArea() {
  wxWindow* area = this;
  int largest = 0;
  for (wxWindow* child : GetChildren()) {
    if (child == m_emptyLine) continue;
    const wxSize size = child->GetSize();
    if (size.x * size.y > largest) {
      largest = size.x * size.y;
      area = child;
    }
  }
  return area;
}

void RecordingListCtrl::UpdateEmptyText() {
  const bool shown = m_rows.size() == 0 && !m_emptyText.empty();
  if (!shown) {
    if (m_emptyLine) m_emptyLine->Hide();
    return;
  }
  wxWindow* area = RowsArea();
  const wxSize inside = area->GetClientSize();
  // The timer empties the lists at every tick without a card: the line stays as it is.
  if (m_emptyLine && m_emptyLine->GetParent() == area && m_emptyLine->IsShown() &&
      m_emptyLineText == m_emptyText && m_emptyLineArea == inside) {
    return;
  }
  m_emptyLineText = m_emptyText;
  m_emptyLineArea = inside;
  if (!m_emptyLine || m_emptyLine->GetParent() != area) {
    if (m_emptyLine) m_emptyLine->Destroy();
    m_emptyLine = new wxStaticText(area, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                   wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
  }
  m_emptyLine->SetFont(GetFont());
  m_emptyLine->SetBackgroundColour(GetBackgroundColour());
  m_emptyLine->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
  const int margin = FromDIP(kEmptyTextMargin);
  const int width = std::max(inside.x - 2 * margin, 1);
  m_emptyLine->SetLabelText(m_emptyText);
  m_emptyLine->SetSize(width, -1);
  m_emptyLine->Wrap(width);
  const int height = m_emptyLine->GetBestSize().y;
  m_emptyLine->SetSize(margin, inside.y / 4, width, height);
  m_emptyLine->Show();
}

void RecordingListCtrl::AppendRows(const RecordingRow* rows, size_t count) {
  m_rows.Append(rows, count);
  ShowRowCount();
  UpdateEmptyText();
}

void RecordingListCtrl::ClearRows() {
  m_rows.Clear();
  DeleteAllItems();  // a virtual list's count goes to 0 and its selection with it
  UpdateEmptyText();
}

void RecordingListCtrl::UntickAll() {
  m_rows.UntickAll();
  Refresh();
}

void RecordingListCtrl::ShowRowCount() {
  // The model never holds more rows than a long counts: a load's rows fit 32 bits.
  SetItemCount(static_cast<long>(m_rows.size()));
}

wxString RecordingListCtrl::OnGetItemText(long item, long column) const {
  if (item < 0) return wxString();
  const std::string_view text = m_rows.Text(static_cast<size_t>(item), static_cast<int>(column));
  return wxString::FromUTF8(text.data(), text.size());
}

bool RecordingListCtrl::OnGetItemIsChecked(long item) const {
  return item >= 0 && m_rows.Ticked(static_cast<size_t>(item));
}

int RecordingListCtrl::OnGetItemImage(long) const { return -1; }

int RecordingListCtrl::OnGetItemColumnImage(long, long) const { return -1; }

void RecordingListCtrl::CheckItem(long item, bool checked) {
  if (item < 0 || item >= GetItemCount()) return;
  m_rows.SetTicked(static_cast<size_t>(item), checked);
  RefreshItem(item);
}

bool RecordingListCtrl::IsItemChecked(long item) const { return OnGetItemIsChecked(item); }

// The toolkit keeps no tick of a virtual row: it reports a click on a box and reads the
// row's state back through OnGetItemIsChecked.
void RecordingListCtrl::OnCheckChanged(wxListEvent& event) {
  CheckItem(event.GetIndex(), event.GetEventType() == wxEVT_LIST_ITEM_CHECKED);
  event.Skip();
}
