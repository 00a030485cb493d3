// The window tests' one wxWidgets environment, and the fixture's longer steps.

#include "MainWindowFixture.h"

#include <cstdlib>
#include <sstream>

#include <wx/fileconf.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/uiaction.h>

#include "app/ExportDialog.h"

namespace windowtest {

namespace {
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new WxTestEnvironment);
}  // namespace

namespace {

// Where the display shows the top-level window of this caption, as xdotool reads it from
// the X server (the toolkit's own box, which no wxWindow stands for); nothing while none.
std::optional<wxRect> ScreenPlaceOf(const std::string& caption) {
  const testsupport::ProcessResult found = testsupport::RunProcess(
      {"xdotool", "search", "--onlyvisible", "--name", "^" + caption + "$"});
  if (found.exitCode != 0 || found.out.empty()) return std::nullopt;
  const std::string window = found.out.substr(0, found.out.find('\n'));
  const testsupport::ProcessResult geometry =
      testsupport::RunProcess({"xdotool", "getwindowgeometry", "--shell", window});
  wxRect place;
  std::istringstream lines(geometry.out);
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const int value = std::atoi(line.c_str() + equals + 1);
    if (key == "X") place.x = value;
    if (key == "Y") place.y = value;
    if (key == "WIDTH") place.width = value;
    if (key == "HEIGHT") place.height = value;
  }
  if (place.width <= 0 || place.height <= 0) return std::nullopt;
  return place;
}

}  // namespace

NativeBoxWatch::NativeBoxWatch(std::string caption) : m_caption(std::move(caption)) {
  m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Look(); });
  m_timer.Start(300);
}

bool NativeBoxWatch::CanWatch() {
  return testsupport::RunProcess({"xdotool", "version"}).exitCode == 0;
}

void NativeBoxWatch::Look() {
  if (++m_looks > 100) return;  // the test fails; the box waits for its Enter
  if (!m_place) {
    // A new window may be moved into its place after it is mapped: the place counts once
    // two looks agree on it.
    const std::optional<wxRect> seen = ScreenPlaceOf(m_caption);
    const bool settled = seen && m_lastSeen == seen;
    m_lastSeen = seen;
    if (!settled) return;
    m_place = seen;
  }
  // Enter, where the box has the keyboard: the pointer on it. A box that did not take the
  // keyboard gets a click on its OK button next time, at the middle of its bottom edge
  // (GTK's and Windows' boxes both put a lone button there).
  wxUIActionSimulator input;
  const int x = m_place->x + m_place->width / 2;
  if (m_looks % 2 == 1) {
    input.MouseMove(x, m_place->y + m_place->height / 2);
    WxTestEnvironment::Pump(100ms);
    input.Char(WXK_RETURN);
  } else {
    input.MouseMove(x, m_place->GetBottom() - wxWindow::FromDIP(18, nullptr));
    WxTestEnvironment::Pump(100ms);
    input.MouseClick();
  }
}

void ExpectCentredOn(const wxRect& box, const wxRect& window, int tolerance) {
  std::printf("window %d x %d at (%d, %d), box %d x %d at (%d, %d)\n", window.width, window.height,
              window.x, window.y, box.width, box.height, box.x, box.y);
  EXPECT_LE(std::abs(box.x + box.width / 2 - (window.x + window.width / 2)), tolerance);
  EXPECT_LE(std::abs(box.y + box.height / 2 - (window.y + window.height / 2)), tolerance);
}

void MainWindow::Open() {
  WindowSeams seams;
  seams.messageBox = [this](const wxString& text, const wxString& caption, long style,
                            wxWindow* parent) {
    m_messages.push_back({WithoutFolderBreaks(U8(text)), U8(caption), style, U8(text)});
    if (m_boxSpy) m_boxSpy(parent);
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
  seams.popupMenu = [this](wxWindow* owner, wxMenu& menu, const wxPoint& where) {
    m_popupPlaces.push_back(where);
    m_popupLines.clear();
    int chosen = wxID_NONE;
    for (const wxMenuItem* item : menu.GetMenuItems()) {
      m_popupLines.push_back(item->IsSeparator() ? "-" : U8(item->GetItemLabelText()));
      if (!m_popupChoice.empty() && m_popupLines.back() == m_popupChoice) chosen = item->GetId();
    }
    m_popupChoice.clear();
    // The item chosen reaches the window as a real popup's choice does.
    if (chosen != wxID_NONE) {
      wxCommandEvent choice(wxEVT_MENU, chosen);
      choice.SetEventObject(&menu);
      owner->GetEventHandler()->ProcessEvent(choice);
    }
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
