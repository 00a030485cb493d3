#include "app/RecordingListCtrl.h"

RecordingListCtrl::RecordingListCtrl(wxWindow* parent, wxWindowID id)
    : wxListCtrl(parent, id, wxDefaultPosition, wxDefaultSize,
                 wxLC_REPORT | wxLC_VIRTUAL | wxLC_HRULES | wxLC_VRULES | wxBORDER_SUNKEN) {
  Bind(wxEVT_LIST_ITEM_CHECKED, &RecordingListCtrl::OnCheckChanged, this);
  Bind(wxEVT_LIST_ITEM_UNCHECKED, &RecordingListCtrl::OnCheckChanged, this);
}

void RecordingListCtrl::AppendRows(const RecordingRow* rows, size_t count) {
  m_rows.Append(rows, count);
  ShowRowCount();
}

void RecordingListCtrl::ClearRows() {
  m_rows.Clear();
  DeleteAllItems();  // a virtual list's count goes to 0 and its selection with it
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
