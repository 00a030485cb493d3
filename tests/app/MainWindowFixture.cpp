// The window tests' one wxWidgets environment, and the fixture's longer steps.

#include "MainWindowFixture.h"

#include <wx/fileconf.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/uiaction.h>

#include "app/ExportDialog.h"

namespace windowtest {

namespace {
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new WxTestEnvironment);
}  // namespace

void MainWindow::Open() {
  WindowSeams seams;
  seams.messageBox = [this](const wxString& text, const wxString& caption, long style,
                            wxWindow* parent) {
    m_messages.push_back({WithoutFolderBreaks(U8(text)), U8(caption), style, U8(text)});
    // Asked by the progress dialog: note where its bars stand at the end.
    auto* total = parent ? dynamic_cast<wxGauge*>(parent->FindWindow(1013)) : nullptr;
    auto* cycle = parent ? dynamic_cast<wxGauge*>(parent->FindWindow(1014)) : nullptr;
    if (total && cycle) {
      m_bars = {total->GetValue(), total->GetRange(), cycle->GetValue(), cycle->GetRange()};
      m_stopEnabled = parent->FindWindow(1032)->IsEnabled();
    }
    if (m_answers.empty()) return wxOK;
    const int answer = m_answers.front();
    m_answers.pop_front();
    return answer;
  };
  seams.popupMenu = [this](wxWindow*, wxMenu& menu) {
    m_popupLines.clear();
    for (const wxMenuItem* item : menu.GetMenuItems())
      m_popupLines.push_back(U8(item->GetItemLabelText()));
  };
  seams.openFolder = [this](const fs::path& folder) { m_opened.push_back(folder); };
  if (m_showDialog) seams.showDialog = [this](wxDialog& dialog) { return m_showDialog(dialog); };
  seams.choiceStore = [this]() -> std::unique_ptr<ChoiceStore> {
    fs::create_directories(m_choiceFile.parent_path());
    return std::make_unique<ConfigChoiceStore>(std::make_unique<wxFileConfig>(
        "Kolvex", wxEmptyString, wxString::FromUTF8(m_choiceFile.u8string()), wxEmptyString,
        wxCONFIG_USE_LOCAL_FILE));
  };
  seams.pickFolder = [this](wxWindow*, const wxString&, const fs::path& start) {
    m_pickerStarts.push_back(start);
    return m_picked;
  };
  if (m_freeSpace) seams.freeSpace = [this](const fs::path& folder) { return m_freeSpace(folder); };
  m_window = new CKolvexDlg(nullptr, KOLVEX_BIN_DIR, seams);
  m_window->Show();
}

void MainWindow::ClickCheckBox(RecordingCategory c, long row) {
  RecordingListCtrl* list = List(c);
  list->EnsureVisible(row);
  // Scrolling to the row lands when the toolkit gets to it; a slow (sanitized) build
  // needs longer than a fixed pause.
  wxRect rect;
  ASSERT_TRUE(WxTestEnvironment::PumpUntil(
      [&] {
        return list->GetItemRect(row, rect) && rect.y >= 0 &&
               rect.GetBottom() < list->GetClientSize().GetHeight();
      },
      10s))
      << "row " << row << " never came into view";
  WxTestEnvironment::Pump(100ms);
  ASSERT_TRUE(list->GetItemRect(row, rect)) << row;
  const bool ticked = list->IsItemChecked(row);
#ifdef __SANITIZE_THREAD__
  // Under ThreadSanitizer the toolkit is too slow for simulated input to land
  // reliably; the tick goes in through the control, and the normal and address-
  // sanitized builds test the real click.
  list->CheckItem(row, !ticked);
  return;
#endif
  // The box stands at the left of column 0. On a loaded machine the toolkit may
  // still be scrolling when the first click comes, and a user would click again:
  // a click that has not landed after a while is repeated, at most twice, with the
  // row's place read anew.
  bool landed = false;
  for (int attempt = 0; attempt < 3 && !landed; ++attempt) {
    ASSERT_TRUE(list->GetItemRect(row, rect)) << row;
    const wxPoint box = list->ClientToScreen(wxPoint(rect.x + 10, rect.y + rect.height / 2));
    wxUIActionSimulator mouse;
    mouse.MouseMove(box);
    WxTestEnvironment::PumpUntil([&] { return wxGetMousePosition() == box; }, 2s);
    WxTestEnvironment::Pump(100ms);
    mouse.MouseClick();
    landed = WxTestEnvironment::PumpUntil([&] { return list->IsItemChecked(row) != ticked; }, 5s);
    // Apart from the next click, so that two clicks never make a double click.
    WxTestEnvironment::Pump(700ms);
    landed = landed || list->IsItemChecked(row) != ticked;
  }
  EXPECT_TRUE(landed) << "the click on row " << row << "'s box did not reach it";
}

}  // namespace windowtest
