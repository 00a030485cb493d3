#pragma once
// RecordingListCtrl: one of the main window's recording lists, a virtual list control
// that draws its rows from a RecordingRows model. Only the rows on screen are ever
// asked for, so a card of 100,000 recordings is shown as fast as a card of ten.
//
// The control keeps no row of its own: its row count is the model's, the texts of
// columns 1 to 3 and the check boxes come from the model. A click on a box reaches the
// model through the control's checked/unchecked events, which both wxGTK's generic list
// and the native Windows list send for a virtual list. CheckItem and IsItemChecked are
// this class's own: wxWidgets 3.2's native Windows list neither stores nor reads the
// tick of a virtual row (its CheckItem does nothing there and its IsItemChecked reads a
// state the list never had), so they go to the model directly, as the toolkit's own
// virtual list sample does. Call them on a RecordingListCtrl, not through wxListCtrl.
//
// UI thread only.

#include <wx/listctrl.h>
#include <wx/string.h>

#include "app/RecordingRows.h"

class wxStaticText;

class RecordingListCtrl : public wxListCtrl {
 public:
  // A report list with grid lines, as the window's lists are; its columns and check
  // boxes are set up by the window.
  RecordingListCtrl(wxWindow* parent, wxWindowID id);

  // Takes the room of rows that AppendRows is about to bring.
  void ReserveRows(const RecordingRow* rows, size_t count) { m_rows.Reserve(rows, count); }
  // Appends rows after the last one, unticked.
  void AppendRows(const RecordingRow* rows, size_t count);
  // Empties the list and releases its rows.
  void ClearRows();
  void UntickAll();
  // Ticks or unticks a row of the model and redraws it; a row past the end changes nothing.
  void CheckItem(long item, bool checked);
  bool IsItemChecked(long item) const;

  const RecordingRows& Rows() const { return m_rows; }

  // A line shown over the empty list ("" for none); hidden while the list has rows.
  void SetEmptyText(const wxString& text);
  // The line, once made (tests read it).
  const wxStaticText* EmptyTextLine() const { return m_emptyLine; }

 protected:
  wxString OnGetItemText(long item, long column) const override;
  bool OnGetItemIsChecked(long item) const override;
  // The window's image list only gives the rows their height: no row has an image.
  int OnGetItemImage(long item) const override;
  int OnGetItemColumnImage(long item, long column) const override;

 private:
  void OnCheckChanged(wxListEvent& event);
  void ShowRowCount();
  void UpdateEmptyText();
  wxWindow* RowsArea();

  RecordingRows m_rows;
  wxString m_emptyText;
  wxStaticText* m_emptyLine = nullptr;
  wxString m_emptyLineText;  // what the line was laid out for, and in what room
  wxSize m_emptyLineArea;
};
