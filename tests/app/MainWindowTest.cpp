// The real main window, in process under Xvfb, driven as a user would: events posted
// to its controls, message boxes and popups answered through its seams, the real
// device library serving a real card image, every exported file read back by ffprobe.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/display.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/renderer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include "WxTestEnv.h"
#include "app/AVIProgress.h"
#include "app/KolvexDlg.h"
#include "core/FileInfoMenu.h"
#include "core/RecordingListing.h"
#include "platform/DynamicLibrary.h"
#include "platform/Paths.h"
#include "tests/support/CardImages.h"
#include "tests/support/Files.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

namespace fs = std::filesystem;
using testsupport::ExpectedAvi;
using testsupport::ExpectPlayableAvi;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using namespace std::chrono_literals;

namespace {

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new WxTestEnvironment);

const char* const kZeroStatus = "映像: 0000個, 容量: 0.00G, 00:00分";
// The completion text after a clean export into `folder`.
std::string SavedMessage(const fs::path& folder) {
  return "映像が一括保存されました。保存先「" + folder.u8string() + "」\n フォルダーを開いて確認しますか。";
}

// A text a user can read: no character lost to '?' on its way, none replaced by U+FFFD.
bool Readable(const std::string& text) {
  return text.find('?') == std::string::npos && text.find("\xEF\xBF\xBD") == std::string::npos;
}

struct Message {
  std::string text;
  std::string caption;
  long style;
};

std::string U8(const wxString& s) { return std::string(s.utf8_str()); }

// A private HOME and card image, the main window on top of them, and the answers to
// its message boxes. The environment is restored only after TearDown has stopped the
// window's threads, which read it.
class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_DISPLAY();
    const fs::path card = fs::path(KOLVEX_TESTDATA_DIR) / "small-card.img";
    if (fs::exists(card)) fs::copy_file(card, m_card);
    fs::create_directories(m_home);
  }
  void TearDown() override {
    if (m_window) {
      m_window->ShutdownWorkers();
      m_window->Destroy();
      WxTestEnvironment::Pump(20ms);
    }
    // What the toolkit logs, the program would show in an error box.
    EXPECT_EQ(WxTestEnvironment::TakeLogProblems(), std::vector<std::string>{});
  }

  void Open() {
    WindowSeams seams;
    seams.messageBox = [this](const wxString& text, const wxString& caption, long style, wxWindow* parent) {
      m_messages.push_back({U8(text), U8(caption), style});
      // Asked by the progress dialog: note where its bars stand at the end.
      auto* total = parent ? dynamic_cast<wxGauge*>(parent->FindWindow(1013)) : nullptr;
      auto* cycle = parent ? dynamic_cast<wxGauge*>(parent->FindWindow(1014)) : nullptr;
      if (total && cycle) {
        m_bars = {total->GetValue(), total->GetRange(), cycle->GetValue(), cycle->GetRange()};
      }
      if (m_answers.empty()) return wxOK;
      const int answer = m_answers.front();
      m_answers.pop_front();
      return answer;
    };
    seams.popupMenu = [this](wxWindow*, wxMenu& menu) {
      m_popupLines.clear();
      for (const wxMenuItem* item : menu.GetMenuItems()) m_popupLines.push_back(U8(item->GetItemLabelText()));
    };
    seams.openFolder = [this](const fs::path& folder) { m_opened.push_back(folder); };
    m_window = new CKolvexDlg(nullptr, KOLVEX_BIN_DIR, seams);
    m_window->Show();
  }

  RecordingListCtrl* List(RecordingCategory c) const { return m_window->ListOf(c); }
  // The layout's 96-dpi pixels on this display (the window scales them once at start).
  int Dip(int pixels) const { return m_window->FromDIP(pixels); }
  wxRect Dip(const wxRect& r) const {
    return {m_window->FromDIP(r.GetPosition()), m_window->FromDIP(r.GetSize())};
  }
  std::string Status(RecordingCategory c) const { return U8(m_window->StatusOf(c)->GetLabel()); }
  std::string Name(RecordingCategory c, long row) const { return U8(List(c)->GetItemText(row, 1)); }

  bool WaitForRows() {
    return WxTestEnvironment::PumpUntil([&] { return m_window->LoadsShown() > 0; });
  }

  // Builds a card of `count` Continuous recordings in place of the small one: its list
  // reaches the window in several batches, each after the event loop had its turn.
  void UseLargeCard(size_t count) {
    fs::remove(m_card);
    testsupport::MakeCard(m_dir.Path(), "generate count=" + std::to_string(count) + " category=1 letter=R\n",
                          m_card.filename().string());
  }

  // Waits, serving no event, until the device watch sees the card, then runs one tick
  // of the card timer by hand: a load starts while the UI thread is still busy here.
  void TickOnceTheWatchSeesTheCard() {
    ASSERT_TRUE(testsupport::WaitUntil([&] { return m_window->DriveNumber() != 0; }));
    wxTimer timer(m_window, 0);  // the card timer's id
    wxTimerEvent tick(timer);
    m_window->ProcessWindowEvent(tick);
  }

  // Checks that the lists show the large card's `count` recordings, each once.
  void ExpectTheLargeCardOnce(size_t count, const std::string& moment) {
    using RC = RecordingCategory;
    const RecordingRows& rows = List(RC::Continuous)->Rows();
    EXPECT_EQ(rows.size(), count) << moment;
    EXPECT_EQ(static_cast<size_t>(List(RC::Continuous)->GetItemCount()), rows.size()) << moment;
    std::set<std::string> names;
    for (size_t row = 0; row < rows.size(); ++row) names.insert(std::string(rows.RawNameOf(row)));
    EXPECT_EQ(names.size(), rows.size()) << moment << ": a recording is shown more than once";
    for (RC c : {RC::Event, RC::ParkingP, RC::ParkingM, RC::Manual}) {
      EXPECT_EQ(List(c)->GetItemCount(), 0) << moment;
    }
    char status[32];
    std::snprintf(status, sizeof status, "映像: %04zu個", count);
    EXPECT_EQ(Status(RC::Continuous).rfind(status, 0), 0u) << moment << ": " << Status(RC::Continuous);
  }

  void Click(int buttonId) {
    wxWindow* button = m_window->FindWindow(buttonId);
    ASSERT_NE(button, nullptr) << buttonId;
    wxCommandEvent event(wxEVT_BUTTON, buttonId);
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
  }
  void ListEvent(wxEventType type, RecordingCategory c, long row) {
    wxListEvent event(type, List(c)->GetId());
    event.SetEventObject(List(c));
    event.m_itemIndex = row;
    List(c)->GetEventHandler()->ProcessEvent(event);
  }
  // Clicks the check box of a row with the mouse, as a user does, and waits until the
  // click has been served.
  void ClickCheckBox(RecordingCategory c, long row) {
    RecordingListCtrl* list = List(c);
    list->EnsureVisible(row);
    // Scrolling to the row lands when the toolkit gets to it; a slow (sanitized) build
    // needs longer than a fixed pause.
    wxRect rect;
    ASSERT_TRUE(WxTestEnvironment::PumpUntil([&] {
      return list->GetItemRect(row, rect) && rect.y >= 0 &&
             rect.GetBottom() < list->GetClientSize().GetHeight();
    }, 10s)) << "row " << row << " never came into view";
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
  std::vector<long> TickedRows(RecordingCategory c) const {
    std::vector<long> ticked;
    for (long row = 0; row < List(c)->GetItemCount(); ++row) {
      if (List(c)->IsItemChecked(row)) ticked.push_back(row);
    }
    return ticked;
  }
  std::vector<bool> Ticks(RecordingCategory c) const {
    std::vector<bool> ticks;
    for (long row = 0; row < List(c)->GetItemCount(); ++row) ticks.push_back(List(c)->IsItemChecked(row));
    return ticks;
  }

  TempDir m_dir;
  fs::path m_card = m_dir / "card.img";
  fs::path m_home = m_dir / "home";
  ScopedEnv m_homeEnv{"HOME", m_home.string()};
  ScopedEnv m_cardEnv{"RUVLIB_CARD", m_card.string()};
  ScopedEnv m_driveEnv{"RUVLIB_CARD_DRIVE", "1"};
  CKolvexDlg* m_window = nullptr;
  std::vector<Message> m_messages;
  std::deque<int> m_answers;
  std::vector<std::string> m_popupLines;
  std::vector<fs::path> m_opened;
  std::vector<int> m_bars;  // total value, total range, cycle value, cycle range
};

TEST_F(MainWindow, LayoutPlacesCaptionsAndHiddenControls) {
  m_cardEnv.Set(std::nullopt);  // no card: the window as it stands after start
  Open();
  ASSERT_TRUE(m_messages.empty()) << "start-up said: " << m_messages[0].text;
  if (Dip(96) == 96) {
    EXPECT_EQ(m_window->GetRect(), wxRect(150, 150, 1110, 635));
  }

  struct Place {
    int id;
    wxRect rect;
    bool shown;
    const char* caption;  // nullptr: not checked
  };
  const Place places[] = {
      {1009, {10, 35, 270, 555}, true, "イベント"},      {1010, {280, 35, 270, 555}, true, "常時"},
      {1014, {550, 35, 270, 555}, true, "駐車イベント"}, {1011, {820, 35, 270, 555}, true, "駐車イベント"},
      {1001, {20, 50, 250, 500}, true, nullptr},         {1002, {290, 50, 250, 500}, true, nullptr},
      {1013, {560, 50, 250, 500}, true, nullptr},        {1003, {830, 50, 250, 500}, true, nullptr},
      {1023, {40, 11, 260, 15}, true, kZeroStatus},      {1024, {310, 11, 260, 15}, true, kZeroStatus},
      {1027, {580, 11, 260, 15}, true, kZeroStatus},     {1025, {850, 11, 260, 15}, true, kZeroStatus},
      {1000, {20, 555, 100, 25}, true, "AVI変換"},       {1005, {290, 555, 100, 25}, true, "AVI変換"},
      {1015, {560, 555, 100, 25}, true, "AVI変換"},      {1006, {830, 555, 100, 25}, true, "AVI変換"},
      {1017, {125, 555, 100, 25}, false, "RUVバックアップ"}, {1018, {395, 555, 100, 25}, false, "RUVバックアップ"},
      {1021, {665, 555, 100, 25}, false, "RUVバックアップ"}, {1019, {935, 555, 100, 25}, false, "RUVバックアップ"},
      {1008, {1020, 555, 60, 25}, false, "Reload"},
  };
  for (const Place& p : places) {
    wxWindow* w = m_window->FindWindow(p.id);
    ASSERT_NE(w, nullptr) << p.id;
    EXPECT_EQ(w->GetRect(), Dip(p.rect)) << p.id;
    EXPECT_EQ(w->IsShown(), p.shown) << p.id;
    if (p.caption) {
      EXPECT_EQ(U8(w->GetLabel()), p.caption) << p.id;
    }
  }
  for (int id : {1004, 1007, 1012, 1020, 1026}) {
    ASSERT_NE(m_window->FindWindow(id), nullptr) << id;
    EXPECT_FALSE(m_window->FindWindow(id)->IsShown()) << id;
  }
  EXPECT_EQ(List(RecordingCategory::Manual)->GetColumnCount(), 0);

  // The columns share the layout's 229 pixels (more only up to a scroll bar, for a face
  // wider than MS UI Gothic); TextsFitTheirControls checks that their texts fit.
  const char* const headers[] = {" ", "映像名", "容量", "時間"};
  for (RecordingCategory c : {RecordingCategory::Event, RecordingCategory::Continuous,
                              RecordingCategory::ParkingP, RecordingCategory::ParkingM}) {
    wxListCtrl* list = List(c);
    ASSERT_EQ(list->GetColumnCount(), 4);
    int total = 0;
    for (int i = 0; i < 4; ++i) {
      wxListItem column;
      column.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_WIDTH);
      ASSERT_TRUE(list->GetColumn(i, column));
      EXPECT_EQ(U8(column.GetText()), headers[i]);
      total += column.GetWidth();
    }
    EXPECT_GE(total, Dip(229));
    EXPECT_LE(total, list->GetClientSize().x);
    EXPECT_TRUE(list->HasCheckBoxes());
    EXPECT_TRUE(list->HasFlag(wxLC_REPORT | wxLC_HRULES | wxLC_VRULES));
  }
#ifdef __WXMSW__
  // The about entry: the system menu ends with a separator and the item.
  wxMenu* systemMenu = m_window->MSWGetSystemMenu();
  ASSERT_NE(systemMenu, nullptr);
  const wxMenuItemList& items = systemMenu->GetMenuItems();
  ASSERT_GE(items.size(), 2u);
  EXPECT_TRUE(items[items.size() - 2]->IsSeparator());
  EXPECT_EQ(items.back()->GetId(), CKolvexDlg::kAboutCommand);
  EXPECT_EQ(U8(items.back()->GetItemLabel()), "Kolvex 情報(&A)...");
  EXPECT_FALSE(m_window->GetIcons().IsEmpty());
#else
  // The about entry on GTK, which has no system menu: a context menu on the background.
  wxContextMenuEvent context(wxEVT_CONTEXT_MENU, m_window->GetId());
  context.SetEventObject(m_window);
  m_window->ProcessWindowEvent(context);
  EXPECT_EQ(m_popupLines, (std::vector<std::string>{"Kolvex 情報(A)..."}));  // "(&A)" as shown
#endif

  // Without a card the ticks keep the window empty and titled "Kolvex".
  WxTestEnvironment::Pump(1200ms);
  EXPECT_EQ(U8(m_window->GetTitle()), "Kolvex");
  EXPECT_EQ(m_window->LoadsShown(), 0u);
}

// At any display scale the window lies whole in the screen's work area, and every
// control, shown or hidden, lies in the window's client area.
TEST_F(MainWindow, WindowFitsTheScreenAndHoldsItsControls) {
  m_cardEnv.Set(std::nullopt);
  Open();
  const int display = wxDisplay::GetFromWindow(m_window);
  ASSERT_NE(display, wxNOT_FOUND);
  const wxRect area = wxDisplay(static_cast<unsigned>(display)).GetClientArea();
  const wxRect window = m_window->GetRect();
  std::printf("window %d x %d at (%d, %d), %d dpi, in a work area of %d x %d\n", window.width,
              window.height, window.x, window.y, Dip(96), area.width, area.height);
  if (area.width >= Dip(1110) && area.height >= Dip(635)) {
    EXPECT_TRUE(area.Contains(window)) << "work area " << area.width << "x" << area.height;
  }
  const wxRect client(wxPoint(0, 0), m_window->GetClientSize());
  // The layout's right and bottom edges: the outer group boxes' (1090, 590).
  EXPECT_GE(client.width, Dip(1090));
  EXPECT_GE(client.height, Dip(590));
  for (const wxWindow* child : m_window->GetChildren()) {
    if (child->IsTopLevel()) continue;
    wxRect place = child->GetRect();
    // The fourth status line's 260 px run 6 px past the client area in the layout
    // itself; its text, which is all it shows, must not.
    if (dynamic_cast<const wxStaticText*>(child) != nullptr) {
      place.width = child->GetTextExtent(child->GetLabel()).x;
    }
    EXPECT_TRUE(client.Contains(place)) << child->GetId() << " at " << place.x << "," << place.y
                                        << " " << place.width << "x" << place.height;
  }
}

// The window on whatever screen the test runs: drawn at the display's scale, or at the
// largest smaller one at which it fits the work area, never below its 96-dpi pixels;
// it then lies whole in the work area, or, where even those pixels do not fit, keeps
// them and stands at the work area's top left corner. tests/app/CMakeLists.txt runs
// it on small Xvfb screens at 100 % and 200 % too.
TEST_F(MainWindow, ScaledWindowFitsTheWorkArea) {
  m_cardEnv.Set(std::nullopt);
  Open();
  WxTestEnvironment::Pump(100ms);
  const int display = wxDisplay::GetFromWindow(m_window);
  ASSERT_NE(display, wxNOT_FOUND);
  const wxRect area = wxDisplay(static_cast<unsigned>(display)).GetClientArea();
  const wxRect window = m_window->GetRect();
  const double scale = m_window->LayoutScale();
  const double displayScale = Dip(1000) / 1000.0;
  const double smallest = std::min(displayScale, 1 / m_window->GetContentScaleFactor());
  std::printf("window %d x %d at (%d, %d), layout scale %.3f (display %.2f, content %.2f), work area %d x %d\n",
              window.width, window.height, window.x, window.y, scale, displayScale,
              m_window->GetContentScaleFactor(), area.width, area.height);
  EXPECT_LE(scale, displayScale);
  EXPECT_GE(scale, smallest);
  if (window.width <= area.width && window.height <= area.height) {
    EXPECT_TRUE(area.Contains(window)) << "the window lies partly outside the work area";
  } else {
    EXPECT_DOUBLE_EQ(scale, smallest) << "a larger window than needed";
    EXPECT_EQ(window.GetTopLeft(), area.GetTopLeft());
  }
  if (scale < displayScale) {
    // Shrunk: only as far as needed, so it fills the work area along one side.
    EXPECT_TRUE(scale == smallest || window.width > area.width * 0.98 || window.height > area.height * 0.98)
        << "shrunk further than needed";
  }

  // The fourth column and the buttons at their scaled places, inside the client area.
  auto scaled = [scale](const wxRect& r) {
    auto px = [scale](int v) { return static_cast<int>(std::lround(v * scale)); };
    return wxRect(px(r.x), px(r.y), px(r.width), px(r.height));
  };
  const wxRect client(wxPoint(0, 0), m_window->GetClientSize());
  const struct {
    int id;
    wxRect place;
  } places[] = {{1011, {820, 35, 270, 555}}, {1003, {830, 50, 250, 500}}, {1000, {20, 555, 100, 25}},
                {1006, {830, 555, 100, 25}}};
  for (const auto& p : places) {
    const wxRect place = m_window->FindWindow(p.id)->GetRect();
    EXPECT_EQ(place, scaled(p.place)) << p.id;
    EXPECT_TRUE(client.Contains(place)) << p.id;
  }
}

// The widest text each control can be given fits it, measured in the control's own
// font: a status line with the largest values its fields are laid out for, and the
// widest size and length of a row.
TEST_F(MainWindow, TextsFitTheirControls) {
  m_cardEnv.Set(std::nullopt);
  Open();
  // 9999 recordings of 999.99 GiB and 99:59 hours on a 999.999 GB partition.
  const std::string widestStatus = FormatCategoryStatus(
      9999, static_cast<uint64_t>(999.99 * 1073741824.0), 99 * 3600 + 59 * 60 - 15, 999999);
  ASSERT_EQ(widestStatus, "映像: 9999個, 容量: 999.99G/999.999G, 99:59分");
  const std::string widestSize = FormatSizeText(UINT32_MAX);
  ASSERT_EQ(widestSize, "4095M");
  const std::string longestLength = FormatSecondsText(9999);  // 2 h 46 min in one recording

  // The list text stays at the layout's size, 12 px cells (a font's extent is its
  // cell); the values fit because the columns are shared out, not because it shrinks
  // (but by one pixel, for a face much wider than the layout's).
  // The list control draws a cell's text in its column width less its margins: 8 px
  // on GTK, 12 in the Windows list view.
#ifdef __WXMSW__
  const int kCellMargins = Dip(12);
#else
  const int kCellMargins = Dip(8);
#endif
  using RC = RecordingCategory;
  for (RC c : {RC::Event, RC::Continuous, RC::ParkingP, RC::ParkingM}) {
    SCOPED_TRACE(static_cast<int>(c));
    wxStaticText* status = m_window->StatusOf(c);
    EXPECT_EQ(status->GetSize(), Dip(wxRect(0, 0, 260, 15)).GetSize());
    const wxSize text = status->GetTextExtent(wxString::FromUTF8(widestStatus));
    EXPECT_LE(text.x, status->GetSize().x) << "status line";
    EXPECT_LE(text.y, status->GetSize().y) << "status line";

    wxListCtrl* list = List(c);
    const int rowTextHeight = list->GetTextExtent("E0").y;
    // 12 px where the face is MS UI Gothic or as narrow; a little less (never below
    // five sixths) for a wider stand-in whose widest texts the list cannot hold at 12
    // (IPA P Gothic under Wine).
    EXPECT_GE(rowTextHeight, CKolvexDlg::SmallestListFontCell(Dip(12))) << "the list text shrank";
    EXPECT_LE(rowTextHeight, Dip(14));
    if (c == RC::Event) {
      std::printf("list row text: %d px high; columns %d %d %d %d of %d inside\n", rowTextHeight,
                  list->GetColumnWidth(0), list->GetColumnWidth(1), list->GetColumnWidth(2),
                  list->GetColumnWidth(3), list->GetClientSize().x);
    }
#ifndef __WXMSW__
    // The generic list control draws the check box at the row's left edge: its column
    // must hold it, or it covers the first letter of every name.
    EXPECT_GE(list->GetColumnWidth(0), wxRendererNative::Get().GetCheckBoxSize(list).x + 4);
#endif
    const struct {
      int column;
      std::string text;
    } cells[] = {{1, "E20261215_083012"}, {1, "R20261215_083012"}, {1, "P20261215_083012"},
                 {1, "M20261215_083012"}, {1, "映像名"},           {2, widestSize},
                 {2, "容量"},             {3, longestLength},      {3, "時間"}};
    for (const auto& cell : cells) {
      EXPECT_LE(list->GetTextExtent(wxString::FromUTF8(cell.text)).x,
                list->GetColumnWidth(cell.column) - kCellMargins)
          << cell.text;
    }
  }
}

TEST_F(MainWindow, CardRowsPopupExportAndRemoval) {
  ASSERT_TRUE(fs::exists(m_card)) << "the test card is built by the kolvex_testdata target";
  Open();
  ASSERT_TRUE(m_messages.empty()) << "start-up said: " << m_messages[0].text;
  ASSERT_TRUE(WaitForRows());
  const std::string title = U8(m_window->GetTitle());
  EXPECT_EQ(title.rfind("Kolvex [", 0), 0u) << title;
  EXPECT_EQ(title.back(), ']') << title;

  // One recording per category, and the Manual one whose name begins with 'E'.
  using RC = RecordingCategory;
  ASSERT_EQ(List(RC::Event)->GetItemCount(), 2);
  EXPECT_EQ(List(RC::Continuous)->GetItemCount(), 1);
  EXPECT_EQ(List(RC::ParkingP)->GetItemCount(), 1);
  EXPECT_EQ(List(RC::ParkingM)->GetItemCount(), 1);
  EXPECT_EQ(List(RC::Manual)->GetItemCount(), 0);
  for (RC c : {RC::Event, RC::Continuous, RC::ParkingP, RC::ParkingM}) {
    const char letter = "ERPM"[static_cast<int>(c)];
    for (long row = 0; row < List(c)->GetItemCount(); ++row) EXPECT_EQ(Name(c, row)[0], letter);
    EXPECT_NE(Status(c), kZeroStatus);
  }
  EXPECT_EQ(Status(RC::Event).rfind("映像: 0002個", 0), 0u) << Status(RC::Event);
  EXPECT_EQ(Status(RC::Continuous).rfind("映像: 0001個", 0), 0u) << Status(RC::Continuous);

  // Right click: the details of the clicked recording, with its category's header, in
  // the words kolvex-cli info uses for the same fields.
  ListEvent(wxEVT_LIST_ITEM_RIGHT_CLICK, RC::ParkingP, 0);
  ASSERT_EQ(m_popupLines.size(), 11u);
  EXPECT_EQ(m_popupLines[0], std::string(51, '_'));
  EXPECT_EQ(m_popupLines[1], std::string(19, ' ') + "駐車イベント映像の詳細" + std::string(18, ' '));
  EXPECT_EQ(m_popupLines[2], "映像名 : " + Name(RC::ParkingP, 0));
  for (const std::string& line : m_popupLines) EXPECT_TRUE(Readable(line)) << line;
  testsupport::ProcessOptions japanese;
  japanese.environment = {"LANG=ja_JP.UTF-8", "LC_ALL=", "LC_MESSAGES=", "LANGUAGE="};
  const testsupport::ProcessResult info = testsupport::RunProcess({KOLVEX_CLI, "info", Name(RC::ParkingP, 0)}, japanese);
  ASSERT_EQ(info.exitCode, 0) << info.AllOutput();
  for (size_t i = 2; i < m_popupLines.size(); ++i) {
    const std::string label = m_popupLines[i].substr(0, m_popupLines[i].find(" : "));
    if (label == "Fps" || label == "G-Sen") continue;  // the device's own, kept
    EXPECT_NE(info.out.find(label + ": "), std::string::npos) << label << " is not in\n" << info.out;
  }
  m_popupLines.clear();
  ListEvent(wxEVT_LIST_ITEM_RIGHT_CLICK, RC::ParkingP, -1);
  EXPECT_TRUE(m_popupLines.empty());

  // Nothing ticked: each button refuses with its own message; ticks elsewhere don't count.
  List(RC::Continuous)->CheckItem(0, true);
  Click(1000);
  Click(1017);
  ASSERT_EQ(m_messages.size(), 2u);
  EXPECT_EQ(m_messages[0].text, "Aviを変換するRUV映像を選択してください!!");
  EXPECT_EQ(m_messages[1].text, "RUVバックアップするRUV映像を選択してください!!");
  EXPECT_EQ(m_messages[1].caption, "Error");
#ifndef _WIN32
  // (On Windows the folder is C:\\VarevOzi\\, which an earlier run may have made.)
  EXPECT_FALSE(fs::exists(DefaultOutputFolder()));
#endif

  // Tick both Event rows and export them; answer No to opening the folder.
  List(RC::Event)->CheckItem(0, true);
  List(RC::Event)->CheckItem(1, true);
  m_messages.clear();
  m_answers = {wxNO};
  Click(1000);
  ASSERT_EQ(m_messages.size(), 1u);
  EXPECT_EQ(m_messages[0].text, SavedMessage(DefaultOutputFolder()));
  EXPECT_EQ(m_messages[0].caption, "QMX-RUV2 AVI一括保存");
  EXPECT_EQ(m_messages[0].style & wxYES_NO, wxYES_NO);
  EXPECT_EQ(m_bars, (std::vector<int>{2, 2, 3, 3})) << "both bars full at the end";
  EXPECT_TRUE(m_opened.empty());
  // The two Event recordings of the small card: 4 s and 1 s, front 320x240 at 15 fps,
  // rear 160x120 at 10 fps.
  const struct {
    long row;
    const char* suffix;
    ExpectedAvi avi;
  } exported[] = {{0, "_F.avi", {320, 240, 60}}, {0, "_R.avi", {160, 120, 40}},
                  {1, "_F.avi", {320, 240, 15}}, {1, "_R.avi", {160, 120, 10}}};
  for (const auto& e : exported) {
    const fs::path file = DefaultOutputFolder() / fs::u8path(Name(RC::Event, e.row) + e.suffix);
    ASSERT_TRUE(fs::exists(file)) << file;
    ExpectPlayableAvi(file, e.avi);
  }
  EXPECT_EQ(Ticks(RC::Event), (std::vector<bool>{true, true})) << "an export leaves the ticks";

  // Again, with Yes: the output folder is opened.
  m_messages.clear();
  m_answers = {wxYES};
  Click(1017);  // the hidden backup button exports the same way
  ASSERT_EQ(m_messages.size(), 1u);
  EXPECT_EQ(m_messages[0].text, SavedMessage(DefaultOutputFolder()));
  ASSERT_EQ(m_opened.size(), 1u);
  EXPECT_EQ(m_opened[0], DefaultOutputFolder());

  // A double click beside the rows changes nothing; on a row it unticks its own list only.
  ListEvent(wxEVT_LIST_ITEM_ACTIVATED, RC::Event, -1);
  EXPECT_EQ(Ticks(RC::Event), (std::vector<bool>{true, true}));
  ListEvent(wxEVT_LIST_ITEM_ACTIVATED, RC::Event, 1);
  EXPECT_EQ(Ticks(RC::Event), (std::vector<bool>{false, false}));
  EXPECT_EQ(Ticks(RC::Continuous), (std::vector<bool>{true}));

  // Pull the card: the window empties itself and the title goes back to "Kolvex".
  fs::rename(m_card, m_dir / "pulled.img");
  ASSERT_TRUE(WxTestEnvironment::PumpUntil([&] { return U8(m_window->GetTitle()) == "Kolvex"; }));
  for (RC c : {RC::Event, RC::Continuous, RC::ParkingP, RC::ParkingM}) {
    EXPECT_EQ(List(c)->GetItemCount(), 0);
    EXPECT_EQ(Status(c), kZeroStatus);
  }
  // Reload without a card: the lists stay empty and the user is told.
  m_messages.clear();
  Click(1008);
  ASSERT_EQ(m_messages.size(), 1u);
  EXPECT_EQ(m_messages[0].text, "SDカードを認識できません。");
  EXPECT_EQ(m_messages[0].caption, "Error");

  // Put it back: a new load fills the lists again.
  uint64_t before = m_window->LoadsShown();
  fs::rename(m_dir / "pulled.img", m_card);
  ASSERT_TRUE(WxTestEnvironment::PumpUntil([&] { return m_window->LoadsShown() > before; }));
  EXPECT_EQ(List(RC::Event)->GetItemCount(), 2);

  // Reload with the card in: no message, the lists are emptied and loaded afresh.
  m_messages.clear();
  before = m_window->LoadsShown();
  Click(1008);
  EXPECT_TRUE(m_messages.empty());
  ASSERT_TRUE(WxTestEnvironment::PumpUntil([&] { return m_window->LoadsShown() > before; }));
  EXPECT_EQ(List(RC::Event)->GetItemCount(), 2);
  EXPECT_EQ(List(RC::ParkingM)->GetItemCount(), 1);
}

// The user closes the window while a load has read the card and waits for the window
// (the UI thread is busy here): the close path joins the load at once, and none of its
// rows reach the lists, then or later.
TEST_F(MainWindow, ClosingWhileALoadWaitsForTheWindowJoinsItAndShowsNothing) {
  UseLargeCard(2 * ListLoader::kRowsPerBatch + ListLoader::kRowsPerBatch / 2);
  Open();
  ASSERT_TRUE(m_messages.empty()) << "start-up said: " << m_messages[0].text;
  // What the window queued at its start is served first: a call queued after the tick
  // is the load's.
  while (wxTheApp->HasPendingEvents()) wxTheApp->ProcessPendingEvents();
  TickOnceTheWatchSeesTheCard();
  ASSERT_TRUE(m_window->LoadRunning());
  ASSERT_TRUE(testsupport::WaitUntil([] { return wxTheApp->HasPendingEvents(); }, 120s))
      << "the load never handed its rows to the window";

  // Escape closes the window, as the user does; then the program's close path.
  wxKeyEvent escape(wxEVT_CHAR_HOOK);
  escape.m_keyCode = WXK_ESCAPE;
  escape.SetEventObject(m_window);
  m_window->ProcessWindowEvent(escape);
  EXPECT_FALSE(m_window->IsShown());
  m_window->ShutdownWorkers();
  EXPECT_FALSE(m_window->LoadRunning()) << "the load was not joined";

  WxTestEnvironment::Pump(100ms);  // the load's late call is served: refused
  EXPECT_EQ(m_window->LoadsShown(), 0u);
  using RC = RecordingCategory;
  for (RC c : {RC::Event, RC::Continuous, RC::ParkingP, RC::ParkingM, RC::Manual}) {
    EXPECT_EQ(List(c)->GetItemCount(), 0);
    EXPECT_EQ(Status(c), kZeroStatus);
  }
}

// Reload while a load runs, at its two moments: while the load reads the card, and
// between two batches of its rows. The second load replaces the first: the lists end
// up showing the card's recordings once, and no row of the first load besides them.
TEST_F(MainWindow, AReloadWhileALoadRunsReplacesIt) {
  constexpr size_t kCount = 2 * ListLoader::kRowsPerBatch + ListLoader::kRowsPerBatch / 2;
  UseLargeCard(kCount);
  Open();
  ASSERT_TRUE(m_messages.empty()) << "start-up said: " << m_messages[0].text;
  const auto loadsEnded = [&](uint64_t shown) {
    return WxTestEnvironment::PumpUntil(
        [&] { return m_window->LoadsShown() >= shown && !m_window->LoadRunning(); }, 120s);
  };

  // While the first load reads the card: it is chained, its rows dropped.
  TickOnceTheWatchSeesTheCard();
  ASSERT_TRUE(m_window->LoadRunning());
  Click(1008);
  ASSERT_TRUE(loadsEnded(1));
  WxTestEnvironment::Pump(300ms);  // room for anything the first load could still bring
  EXPECT_EQ(m_window->LoadsShown(), 1u) << "the first load's rows were shown too";
  ExpectTheLargeCardOnce(kCount, "reload while reading");
  EXPECT_TRUE(m_messages.empty());

  // Between two batches: a reload clicked from the timer that brings the next batch,
  // once the list holds some of the rows but not all.
  struct Between {
    bool armed = true;
    bool clicked = false;
  };
  auto between = std::make_shared<Between>();
  m_window->Bind(wxEVT_TIMER, [this, between](wxTimerEvent& event) {
    const size_t shown = List(RecordingCategory::Continuous)->Rows().size();
    if (between->armed && shown > 0 && shown < kCount) {
      between->armed = false;
      between->clicked = true;
      Click(1008);
    }
    event.Skip();
  });
  Click(1008);
  ASSERT_TRUE(loadsEnded(2));
  WxTestEnvironment::Pump(300ms);
  between->armed = false;
  ASSERT_TRUE(between->clicked) << "no batch timer fired while the list was half filled";
  EXPECT_EQ(m_window->LoadsShown(), 2u) << "the interrupted load's rows were shown to the end";
  ExpectTheLargeCardOnce(kCount, "reload between batches");
  EXPECT_TRUE(m_messages.empty());
}

// A card of 10,000 recordings, three of them with real media at the first, middle and
// last rows. Ticks made with the mouse and with CheckItem reach the export, which saves
// exactly those recordings; a double click unticks the whole list.
TEST_F(MainWindow, TicksInAListOfTenThousandRowsExportExactlyThoseRecordings) {
  const fs::path media = fs::path(KOLVEX_TESTDATA_DIR) / "media";
  ASSERT_TRUE(fs::exists(media / "front.h264")) << "the media are built by the kolvex_testdata target";
  const auto withMedia = [&](const std::string& name) {
    return "recording 0 " + name + "\n  fps 15 10\n  picture 320 240 160 120\n  media front=" +
           (media / "front.h264").string() + " rear=" + (media / "rear.h264").string() +
           " audio=" + (media / "audio.pcm").string() + "\n";
  };
  const std::string first = "E20300101_000000", middle = "E20300101_005000", last = "E20300101_009999";
  fs::remove(m_card);
  testsupport::MakeCard(m_dir.Path(),
                        "partition 29812 30005 512 1000 0\n" + withMedia(first) +
                            "generate count=4999 category=0 letter=E\n" + withMedia(middle) +
                            "generate count=4998 category=0 letter=E\n" + withMedia(last),
                        m_card.filename().string());
  Open();
  ASSERT_TRUE(WaitForRows());
  using RC = RecordingCategory;
  ASSERT_EQ(List(RC::Event)->GetItemCount(), 10000);
  EXPECT_EQ(Name(RC::Event, 0), first);
  EXPECT_EQ(Name(RC::Event, 5000), middle);
  EXPECT_EQ(Name(RC::Event, 9999), last);
  EXPECT_EQ(Status(RC::Event).rfind("映像: 10000個", 0), 0u) << Status(RC::Event);
  EXPECT_TRUE(TickedRows(RC::Event).empty());

  ClickCheckBox(RC::Event, 0);
  List(RC::Event)->CheckItem(5000, true);
  List(RC::Event)->CheckItem(4999, true);
  List(RC::Event)->CheckItem(4999, false);
  ClickCheckBox(RC::Event, 9999);
  ASSERT_EQ(TickedRows(RC::Event), (std::vector<long>{0, 5000, 9999}));

  m_answers = {wxNO};
  Click(1000);
  ASSERT_EQ(m_messages.size(), 1u);
  EXPECT_EQ(m_messages[0].text, SavedMessage(DefaultOutputFolder()));
  ASSERT_EQ(m_bars.size(), 4u);
  EXPECT_EQ(m_bars[0], 3) << "three recordings";
  EXPECT_EQ(m_bars[1], 3);
  const fs::path out = DefaultOutputFolder();
  for (const std::string& name : {first, middle, last}) {
    ExpectPlayableAvi(out / (name + "_F.avi"), {320, 240, 60});
    ExpectPlayableAvi(out / (name + "_R.avi"), {160, 120, 40});
  }
  for (long row : {1L, 4999L, 5001L, 9998L}) {
    EXPECT_FALSE(fs::exists(out / fs::u8path(Name(RC::Event, row) + "_F.avi"))) << row;
  }
#ifndef _WIN32
  // (On Windows the folder is C:\\VarevOzi\\, which other runs share.)
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(out)) files.insert(entry.path().filename().string());
  EXPECT_EQ(files, (std::set<std::string>{first + "_F.avi", first + "_R.avi", middle + "_F.avi",
                                          middle + "_R.avi", last + "_F.avi", last + "_R.avi"}));
#endif
  EXPECT_EQ(TickedRows(RC::Event), (std::vector<long>{0, 5000, 9999})) << "an export leaves the ticks";

  ListEvent(wxEVT_LIST_ITEM_ACTIVATED, RC::Event, 42);
  EXPECT_TRUE(TickedRows(RC::Event).empty());
  EXPECT_EQ(List(RC::Event)->GetItemCount(), 10000);
}

// The window is Japanese: a recording that cannot be saved is named with its reason
// from the Japanese catalog, not in English.
TEST_F(MainWindow, CompletionMessageGivesReasonsInJapanese) {
#ifdef _WIN32
  GTEST_SKIP() << "the output folder is C:\\VarevOzi\\ on Windows: no home folder makes it fail";
#endif
  ASSERT_TRUE(fs::exists(m_card)) << "the test card is built by the kolvex_testdata target";
  const fs::path home = m_dir / "gone" / "home";  // its VarevOzi cannot be made
  m_homeEnv.Set(home.string());
  Open();
  ASSERT_TRUE(WaitForRows());
  List(RecordingCategory::Continuous)->CheckItem(0, true);
  m_answers = {wxNO};
  Click(1005);
  ASSERT_EQ(m_messages.size(), 1u);
  const std::string name = Name(RecordingCategory::Continuous, 0);
  // The recording stops at its first file that cannot be made: one reason.
  EXPECT_EQ(m_messages[0].text,
            "次の映像を保存できませんでした。\n " + name + ": " + name +
                "_F.avi: ファイルを作成できません: No such file or directory\n保存先「" +
                (home / "VarevOzi").string() + "」\n フォルダーを開いて確認しますか。");
  EXPECT_TRUE(Readable(m_messages[0].text)) << m_messages[0].text;
  EXPECT_EQ(m_messages[0].caption, "QMX-RUV2 AVI一括保存");
}

// The progress dialog names the recording in hand and counts "n / N". 中止 during a
// recording that would never end abandons it: its half-written file goes, the one
// after it is never started, and the completion message says what was saved, in
// kolvex-cli's words.
TEST_F(MainWindow, StopAbandonsTheRecordingInHandAndReportsWhatWasSaved) {
  const fs::path media = fs::path(KOLVEX_TESTDATA_DIR) / "media";
  ASSERT_TRUE(fs::exists(media / "front.h264")) << "the media are built by the kolvex_testdata target";
  const auto recording = [&](const std::string& name, const char* end) {
    return "recording 0 " + name + "\n  fps 15 10\n  picture 320 240 160 120\n  media front=" +
           (media / "front.h264").string() + " rear=" + (media / "rear.h264").string() +
           " audio=" + (media / "audio.pcm").string() + "\n" + end;
  };
  // The second plays its frames again and again, as a card whose cluster chain loops.
  const std::string first = "E20300101_000000", endless = "E20300101_000100", third = "E20300101_000200";
  fs::remove(m_card);
  testsupport::MakeCard(m_dir.Path(),
                        recording(first, "") + recording(endless, "  end loop\n") + recording(third, ""),
                        m_card.filename().string());
  Open();
  ASSERT_TRUE(WaitForRows());
  using RC = RecordingCategory;
  ASSERT_EQ(List(RC::Event)->GetItemCount(), 3);
  for (long row = 0; row < 3; ++row) List(RC::Event)->CheckItem(row, true);

  // Watches the dialog from the modal loop: once it shows the endless recording as
  // 2 / 3 and that recording's file is being written, 中止 is pressed.
  const fs::path out = DefaultOutputFolder();
  std::vector<std::string> seen;  // "name n / N", each change
  bool stopped = false;
  bool partialSeen = false;
  wxTimer watch;
  watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    for (wxWindow* top : wxTopLevelWindows) {
      auto* progress = dynamic_cast<AVIProgress*>(top);
      if (!progress || progress->CountText()->GetLabel().empty()) continue;
      const std::string shown = U8(progress->NameText()->GetLabel()) + " " + U8(progress->CountText()->GetLabel());
      if (seen.empty() || seen.back() != shown) seen.push_back(shown);
      if (stopped || shown != endless + " 2 / 3") continue;
      std::error_code ec;
      // The endless recording's files (under their temporary names) once it is written.
      size_t files = 0;
      for (const auto& entry : fs::directory_iterator(out, ec))
        files += entry.path().filename().string().find(endless) != std::string::npos ? 1 : 0;
      if (files == 0) continue;
      partialSeen = true;
      stopped = true;
      EXPECT_EQ(U8(progress->StopButton()->GetLabel()), "中止");
      wxCommandEvent press(wxEVT_BUTTON, progress->StopButton()->GetId());
      press.SetEventObject(progress->StopButton());
      progress->StopButton()->GetEventHandler()->ProcessEvent(press);
      EXPECT_FALSE(progress->StopButton()->IsEnabled());
    }
  });
  watch.Start(20);
  m_answers = {wxNO};
  Click(1000);
  watch.Stop();

  ASSERT_TRUE(stopped) << "the dialog never showed the endless recording being written";
  EXPECT_TRUE(partialSeen);
  // The first recording may be done before the watch's first look; whatever was seen
  // came in order, and the third was never shown.
  const std::vector<std::string> inOrder = {first + " 1 / 3", endless + " 2 / 3"};
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), endless + " 2 / 3") << testing::PrintToString(seen);
  auto next = inOrder.begin();
  for (const std::string& shown : seen) {
    next = std::find(next, inOrder.end(), shown);
    EXPECT_NE(next, inOrder.end()) << "shown out of order or unexpected: " << shown;
  }

  // Only the first recording's files: nothing of the abandoned one, nothing of the third.
  // (On Windows the folder is the fixed C:\VarevOzi\, which other tests write to too.)
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(out)) {
    const std::string file = entry.path().filename().string();
    for (const std::string& name : {first, endless, third})
      if (file.find(name) != std::string::npos) files.insert(file);
  }
  EXPECT_EQ(files, (std::set<std::string>{first + "_F.avi", first + "_R.avi"}));
  ExpectPlayableAvi(out / (first + "_F.avi"), {320, 240, 60});
  ExpectPlayableAvi(out / (first + "_R.avi"), {160, 120, 40});

  ASSERT_EQ(m_messages.size(), 1u);
  const std::string& text = m_messages[0].text;
  EXPECT_TRUE(Readable(text)) << text;
  EXPECT_EQ(text.rfind("1 件の映像を保存しました（全 3 件）: " + out.u8string() + "\n " + first + "\n", 0), 0u)
      << text;
  EXPECT_NE(text.find("中断しました: 1 件の映像は開始されませんでした。\n"), std::string::npos) << text;
  EXPECT_NE(text.find("次の映像を保存できませんでした。\n " + endless + ": "), std::string::npos) << text;
  EXPECT_EQ(text.find(third), std::string::npos) << text;
  EXPECT_NE(text.find("保存先「" + out.u8string() + "」"), std::string::npos) << text;
  EXPECT_EQ(m_messages[0].caption, "QMX-RUV2 AVI一括保存");
}

TEST_F(MainWindow, ProgressDialogCannotBeEndedWhileTheJobRuns) {
  ASSERT_TRUE(fs::exists(m_card)) << "the test card is built by the kolvex_testdata target";
  CRuvLib lib;
  ASSERT_EQ(lib.Load(KOLVEX_BIN_DIR), 1) << lib.LastError();
  PartitionSizes partitions;
  RecordingListing listing;
  ASSERT_EQ(LoadRecordingListing(lib, partitions, listing), ListingResult::Loaded);
  std::vector<std::string> names;
  for (const auto& category : listing.categories) {
    for (const auto& row : category.rows) names.push_back(row.rawName);
  }

  bool stillModal = false;
  std::vector<Message> messages;
  auto ask = [&](const wxString& text, const wxString& caption, long style, wxWindow*) {
    messages.push_back({U8(text), U8(caption), style});
    return wxNO;
  };
  AVIProgress progress(nullptr, lib, names, m_home / "VarevOzi", ask, [](const fs::path&) {});
  // Inside the modal loop, while the job runs: the close box, Escape, Enter and a
  // cancel command all reach the dialog, and none of them may end it.
  wxTheApp->CallAfter([&] {
    wxCloseEvent close(wxEVT_CLOSE_WINDOW, progress.GetId());
    close.SetEventObject(&progress);
    close.SetCanVeto(true);
    progress.ProcessWindowEvent(close);
    for (int key : {WXK_ESCAPE, WXK_RETURN}) {
      wxKeyEvent press(wxEVT_CHAR_HOOK);
      press.m_keyCode = key;
      press.SetEventObject(&progress);
      progress.ProcessWindowEvent(press);
    }
    wxCommandEvent cancel(wxEVT_BUTTON, wxID_CANCEL);
    cancel.SetEventObject(&progress);
    progress.ProcessWindowEvent(cancel);
    stillModal = progress.IsModal() && messages.empty();
  });
  EXPECT_EQ(progress.ShowModal(), wxID_OK);
  EXPECT_TRUE(stillModal);
  ASSERT_EQ(messages.size(), 1u) << "the dialog ended only through its completion";
  EXPECT_TRUE(progress.Report().AllSaved());
  EXPECT_EQ(progress.Report().recordings.size(), names.size());
}

TEST_F(MainWindow, EscapeAndEnterOutsideAButtonEndTheProgram) {
  m_cardEnv.Set(std::nullopt);
  Open();
  m_window->Hide();
  struct Case {
    int key;
    int focus;  // control given the focus first
    int result;
  };
  for (const Case& c : {Case{WXK_ESCAPE, 1000, wxID_CANCEL}, Case{WXK_RETURN, 1001, wxID_OK}}) {
    wxTheApp->CallAfter([&] {
      m_window->FindWindow(c.focus)->SetFocus();
      wxKeyEvent press(wxEVT_CHAR_HOOK);
      press.m_keyCode = c.key;
      press.SetEventObject(m_window);
      m_window->ProcessWindowEvent(press);
    });
    EXPECT_EQ(m_window->ShowModal(), c.result) << c.key;
  }
  EXPECT_TRUE(m_messages.empty());
}

// The device library as this system names it, and the stand-in that serves the card.
const std::string kLibraryFile = NativeLibraryFileName("RUVLib.dll");
const fs::path kStandIn = fs::path(KOLVEX_BIN_DIR) / kLibraryFile;

// The window started without a working device library in its first folder: it says so
// once, shows the state instead of an empty card window, and binds the library once a
// working one is put in that folder, with no restart.
class MissingLibrary : public MainWindow {
 protected:
  // Starts the window with `folder` searched first; false when a library is reachable
  // elsewhere (the program's folder or the system search), so nothing failed.
  bool StartWithLibraryIn(const fs::path& folder) {
    WindowSeams seams;
    seams.messageBox = [this](const wxString& text, const wxString& caption, long style, wxWindow*) {
      m_messages.push_back({U8(text), U8(caption), style});
      return wxOK;
    };
    m_window = new CKolvexDlg(nullptr, folder.string(), seams);
    m_window->Show();
    return m_window->WaitingForLibrary();
  }
  void CloseWindow() {
    m_window->ShutdownWorkers();
    m_window->Destroy();
    m_window = nullptr;
    WxTestEnvironment::Pump(20ms);
  }
  std::string StateLine() const {
    // The shown text, without the line breaks that wrap it into the line's width.
    std::string text = U8(m_window->LibraryStateLine()->GetLabelText());
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    return text;
  }
  std::string Folder() const { return "フォルダー " + m_dir.Path().u8string(); }

  // What a waiting window shows: the box's sentence in the state line, the waiting
  // title, no status lines, no rows.
  void ExpectWaiting(const std::string& sentence, const std::string& moment) {
    EXPECT_TRUE(m_window->WaitingForLibrary()) << moment;
    EXPECT_EQ(U8(m_window->GetTitle()), "Kolvex - 録画機メーカーの " + kLibraryFile + " を待っています") << moment;
    EXPECT_TRUE(m_window->LibraryStateLine()->IsShown()) << moment;
    EXPECT_EQ(StateLine(), sentence) << moment;
    // Wrapped into the line's place: nothing of it cut at the right or the bottom.
    const wxStaticText* line = m_window->LibraryStateLine();
    int height = 0;
    for (const wxString& part : wxSplit(line->GetLabel(), '\n', '\0')) {
      const wxSize extent = line->GetTextExtent(part);
      EXPECT_LE(extent.x, line->GetSize().x) << moment << ": " << U8(part);
      height += extent.y;
    }
    EXPECT_LE(height, line->GetSize().y) << moment << ": " << U8(line->GetLabel());
    using RC = RecordingCategory;
    for (RC c : {RC::Event, RC::Continuous, RC::ParkingP, RC::ParkingM}) {
      EXPECT_FALSE(m_window->StatusOf(c)->IsShown()) << moment << ": a status line stands for a missing card";
      EXPECT_EQ(List(c)->GetItemCount(), 0) << moment;
    }
    EXPECT_EQ(m_window->LoadsShown(), 0u) << moment;
  }

  // Puts the stand-in in the folder as a user copies a file in, then waits until the
  // window has bound it and listed the card, as it does with the library there at start.
  void CopyInTheStandInAndExpectTheCard(const std::string& moment) {
    // Windows refuses to remove a library file while the retry has it loaded.
    ASSERT_TRUE(WxTestEnvironment::PumpUntil([&] {
      std::error_code error;
      fs::remove(m_dir / kLibraryFile, error);
      return !error;
    }, 10s));
    fs::copy_file(kStandIn, m_dir / kLibraryFile);
    ASSERT_TRUE(WxTestEnvironment::PumpUntil([&] { return m_window->LoadsShown() > 0; }, 30s))
        << moment << ": the library put in place was not taken up; state: " << StateLine();
    EXPECT_FALSE(m_window->WaitingForLibrary()) << moment;
    EXPECT_FALSE(m_window->LibraryStateLine()->IsShown()) << moment;
    EXPECT_EQ(U8(m_window->GetTitle()).rfind("Kolvex [", 0), 0u) << moment << ": " << U8(m_window->GetTitle());
    EXPECT_TRUE(m_window->StatusOf(RecordingCategory::Event)->IsShown()) << moment;
    EXPECT_NE(Status(RecordingCategory::Event), kZeroStatus) << moment;
    size_t rows = 0;
    for (RecordingCategory c : {RecordingCategory::Event, RecordingCategory::Continuous}) rows += List(c)->Rows().size();
    EXPECT_GT(rows, 0u) << moment;
  }
};

TEST_F(MissingLibrary, SaysWhereToPutItThenBindsItOnceCopiedIn) {
  ASSERT_TRUE(fs::exists(m_card)) << "the test card is built by the kolvex_testdata target";
  if (!StartWithLibraryIn(m_dir.Path())) GTEST_SKIP() << "a device library is reachable through the system search";
  ASSERT_EQ(m_messages.size(), 1u);
  const Message box = m_messages[0];
  EXPECT_EQ(box.caption, "Kolvex");
  // One plain Japanese sentence: the maker's library, the folder, that Kolvex finds it there.
  EXPECT_EQ(box.text, "録画機メーカーのデバイスライブラリ " + kLibraryFile + " が見つかりません。" + kLibraryFile +
                          " を" + Folder() + " に置いてください。Kolvex はそこで見つけます。");
  EXPECT_TRUE(Readable(box.text)) << box.text;
  ExpectWaiting(box.text, "at start");

  // Periods of the card watch go by: nothing more is asked, nothing is listed.
  WxTestEnvironment::Pump(2500ms);
  EXPECT_EQ(m_messages.size(), 1u) << m_messages.back().text;
  ExpectWaiting(box.text, "after waiting");

  // A wrong file put there first: the state line says what is wrong with it, no box.
  testsupport::WriteText(m_dir / kLibraryFile, "not a library\n");
  const std::string refused = kLibraryFile + " (" + Folder() + ") を読み込めません: ";
  EXPECT_TRUE(WxTestEnvironment::PumpUntil([&] { return StateLine().rfind(refused, 0) == 0; }, 20s))
      << StateLine();
  EXPECT_EQ(m_messages.size(), 1u) << m_messages.back().text;
  ExpectWaiting(StateLine(), "with a wrong file");

  CopyInTheStandInAndExpectTheCard("copied in");
  EXPECT_EQ(m_messages.size(), 1u) << "binding later said: " << m_messages.back().text;

  // Bound late, the window is as it would be with the library there at start: a card
  // removed clears it and its return lists it again.
  const fs::path away = m_dir / "card-away.img";
  fs::rename(m_card, away);
  ASSERT_TRUE(WxTestEnvironment::PumpUntil([&] { return U8(m_window->GetTitle()) == "Kolvex"; }, 20s));
  EXPECT_EQ(Status(RecordingCategory::Event), kZeroStatus);
  const uint64_t shown = m_window->LoadsShown();
  fs::rename(away, m_card);
  EXPECT_TRUE(WxTestEnvironment::PumpUntil([&] { return m_window->LoadsShown() > shown; }, 20s));
}

// A library file that is there but cannot serve: its own sentence in the one box and in
// the state line, no box more however long the window waits, and the working library
// put in its place is bound.
TEST_F(MissingLibrary, WrongFileIsToldOnceAndReplacedWithoutRestart) {
  ASSERT_TRUE(fs::exists(m_card)) << "the test card is built by the kolvex_testdata target";
  const fs::path fixtures(KOLVEX_FIXTURE_LIB_DIR);
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    std::string sentence;  // after "FILE (フォルダー DIR) "
  };
  const std::vector<Case> cases = {
      {"a text file named like the library",
       [](const fs::path& file) { testsupport::WriteText(file, "MZ not really a library\n" + std::string(4096, ' ')); },
       "を読み込めません: "},  // then the loader's own words
      {"a library without RUV_Delete",
       [&](const fs::path& file) { fs::copy_file(fixtures / "no-delete" / kLibraryFile, file); },
       "にはエントリーポイント RUV_Delete がないため、録画機メーカーのデバイスライブラリではありません。"},
      {"a library whose RUV_Create gives no handle",
       [&](const fs::path& file) { fs::copy_file(fixtures / "create-fails" / kLibraryFile, file); },
       "は使えません。デバイスハンドルを返しませんでした。"},
#ifndef _WIN32
      {"a library of the other word size",
       [](const fs::path& file) { testsupport::WriteText(file, std::string("\x7F" "ELF\x01\x01\x01", 7) + std::string(4096, '\0')); },
       "は 32 ビットのライブラリのため、この 64 ビットの Kolvex では読み込めません。"
       "録画機メーカーの 64 ビットの " + kLibraryFile + " が必要です。"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_messages.clear();
    fs::remove(m_dir / kLibraryFile);
    c.make(m_dir / kLibraryFile);
    if (!StartWithLibraryIn(m_dir.Path())) GTEST_SKIP() << "a device library is reachable through the system search";
    ASSERT_EQ(m_messages.size(), 1u);
    const Message box = m_messages[0];
    EXPECT_EQ(box.caption, "Kolvex");
    const std::string place = kLibraryFile + " (" + Folder() + ") ";
    EXPECT_EQ(box.text.substr(0, place.size() + c.sentence.size()), place + c.sentence) << box.text;
    EXPECT_EQ(box.text.find('\n'), std::string::npos) << box.text;
    EXPECT_EQ(box.text.find('%'), std::string::npos) << box.text;
    ExpectWaiting(box.text, "at start");

    WxTestEnvironment::Pump(2500ms);
    EXPECT_EQ(m_messages.size(), 1u) << "a box more: " << m_messages.back().text;
    ExpectWaiting(box.text, "after waiting");

    CopyInTheStandInAndExpectTheCard("replaced");
    EXPECT_EQ(m_messages.size(), 1u) << "binding later said: " << m_messages.back().text;
    CloseWindow();
  }
}

#if defined(_WIN32) && defined(KOLVEX_I686_DLL)
// The 64-bit program meets the maker's 32-bit library: the message says that the file
// is of the other word size, and no placeholder stays unfilled.
TEST_F(MissingLibrary, ThirtyTwoBitLibraryIsSaidToBeOfTheOtherWordSize) {
  fs::copy_file(KOLVEX_I686_DLL, m_dir / "RUVLib.dll");
  ASSERT_TRUE(StartWithLibraryIn(m_dir.Path()));
  const std::vector<Message>& messages = m_messages;
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].caption, "Kolvex");
  EXPECT_EQ(messages[0].text,
            "RUVLib.dll (フォルダー " + m_dir.Path().u8string() +
                ") は 32 ビットのライブラリのため、この 64 ビットの Kolvex では読み込めません。"
                "録画機メーカーの 64 ビットの RUVLib.dll が必要です。");
  EXPECT_EQ(messages[0].text.find('%'), std::string::npos);
}
#endif

}  // namespace
