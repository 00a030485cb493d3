// The real main window, in process under Xvfb: where its controls stand and what they
// say at start, at the display's scale and on screens smaller than the layout.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <wx/display.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/renderer.h>
#include <wx/stattext.h>

#include "MainWindowFixture.h"
#include "core/RecordingListing.h"

namespace windowtest {
namespace {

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
      {1009, {10, 35, 270, 555}, true, "イベント"},
      {1010, {280, 35, 270, 555}, true, "常時"},
      {1014, {550, 35, 270, 555}, true, "駐車イベント"},
      {1011, {820, 35, 270, 555}, true, "駐車イベント"},
      {1001, {20, 50, 250, 500}, true, nullptr},
      {1002, {290, 50, 250, 500}, true, nullptr},
      {1013, {560, 50, 250, 500}, true, nullptr},
      {1003, {830, 50, 250, 500}, true, nullptr},
      {1023, {40, 11, 260, 15}, true, kZeroStatus},
      {1024, {310, 11, 260, 15}, true, kZeroStatus},
      {1027, {580, 11, 260, 15}, true, kZeroStatus},
      {1025, {850, 11, 260, 15}, true, kZeroStatus},
      {1000, {20, 555, 100, 25}, true, "AVI変換"},
      {1005, {290, 555, 100, 25}, true, "AVI変換"},
      {1015, {560, 555, 100, 25}, true, "AVI変換"},
      {1006, {830, 555, 100, 25}, true, "AVI変換"},
      {1017, {125, 555, 100, 25}, false, "RUVバックアップ"},
      {1018, {395, 555, 100, 25}, false, "RUVバックアップ"},
      {1021, {665, 555, 100, 25}, false, "RUVバックアップ"},
      {1019, {935, 555, 100, 25}, false, "RUVバックアップ"},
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

// The program's own message box, as the user gets it, stands centred on the main window,
// wherever the window stands (here away from the screen's centre, where a box the system
// centres on the screen would stand too) and at the display's scale.
TEST_F(MainWindow, MessageBoxStandsCentredOnTheWindow) {
  if (!NativeBoxWatch::CanWatch()) GTEST_SKIP() << "xdotool reads where the box stands";
  m_cardEnv.Set(std::nullopt);
  Open();
  const int display = wxDisplay::GetFromWindow(m_window);
  const wxRect area = wxDisplay(static_cast<unsigned>(std::max(display, 0))).GetClientArea();
  m_window->Move(area.GetPosition());
  WxTestEnvironment::Pump(200ms);
  const wxRect window = m_window->GetScreenRect();
  ASSERT_GT(std::abs(window.x + window.width / 2 - (area.x + area.width / 2)), Dip(60))
      << "the window stands too near the screen's centre to tell the two apart";

  const std::string caption = "Kolvex centring check";
  NativeBoxWatch watch(caption);
  DefaultMessageBox()(wxString::FromUTF8("録画機の映像"), wxString::FromUTF8(caption), wxOK,
                      m_window);
  ASSERT_TRUE(watch.Place()) << "no box captioned \"" << caption << "\" was seen";
  ExpectCentredOn(*watch.Place(), window, Dip(16));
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
  std::printf(
      "window %d x %d at (%d, %d), layout scale %.3f (display %.2f, content %.2f), work area %d x "
      "%d\n",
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
    EXPECT_TRUE(scale == smallest || window.width > area.width * 0.98 ||
                window.height > area.height * 0.98)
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
  } places[] = {{1011, {820, 35, 270, 555}},
                {1003, {830, 50, 250, 500}},
                {1000, {20, 555, 100, 25}},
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
    } cells[] = {{1, "E20261215_083012"},
                 {1, "R20261215_083012"},
                 {1, "P20261215_083012"},
                 {1, "M20261215_083012"},
                 {1, "映像名"},
                 {2, widestSize},
                 {2, "容量"},
                 {3, longestLength},
                 {3, "時間"}};
    for (const auto& cell : cells) {
      EXPECT_LE(list->GetTextExtent(wxString::FromUTF8(cell.text)).x,
                list->GetColumnWidth(cell.column) - kCellMargins)
          << cell.text;
    }
  }
}

}  // namespace
}  // namespace windowtest
