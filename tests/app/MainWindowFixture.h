#pragma once
// The real main window under Xvfb for the window tests: a private HOME and card image,
// the window on top of them, its message boxes and popups answered through its seams.
// The test environment that runs wxWidgets is registered in MainWindowFixture.cpp.

#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include "WxTestEnv.h"
#include "app/KolvexDlg.h"
#include "tests/support/CardImages.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

namespace windowtest {

namespace fs = std::filesystem;
using testsupport::ExpectedAvi;
using testsupport::ExpectPlayableAvi;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using namespace std::chrono_literals;

inline const char* const kZeroStatus = "映像: 0000個, 容量: 0.00G, 00:00分";
// The completion text after a clean export into `folder`.
inline std::string SavedMessage(const fs::path& folder) {
  return "映像が一括保存されました。保存先「" + folder.u8string() +
         "」\n フォルダーを開いて確認しますか。";
}

// A text a user can read: no character lost to '?' on its way, none replaced by U+FFFD.
inline bool Readable(const std::string& text) {
  return text.find('?') == std::string::npos && text.find("\xEF\xBF\xBD") == std::string::npos;
}

struct Message {
  std::string text;  // as one text: without the breaks put in after a folder's separators
  std::string caption;
  long style;
  std::string shown = text;  // with every line break the box shows
};

// A message's text without the line breaks put in after a folder's separators, which
// keep a long folder from being broken inside a name. (The message's own lines after a
// folder ending in a separator, "C:\\VarevOzi\\", begin with a blank.)
inline std::string WithoutFolderBreaks(const std::string& text) {
  std::string joined;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool afterSeparator = !joined.empty() && (joined.back() == '/' || joined.back() == '\\');
    const bool beforeName = i + 1 < text.size() && text[i + 1] != ' ' && text[i + 1] != '\n';
    if (text[i] == '\n' && afterSeparator && beforeName) continue;
    joined += text[i];
  }
  return joined;
}

inline std::string U8(const wxString& s) { return std::string(s.utf8_str()); }

// Watches, from whatever event loop runs, for the toolkit's own box of this caption
// (which no wxWindow stands for): notes where the X server shows it, xdotool reading
// it, and answers it with Enter. Made before the box comes.
class NativeBoxWatch {
 public:
  explicit NativeBoxWatch(std::string caption);
  static bool CanWatch();  // xdotool is there
  // Where the box stood, once seen.
  const std::optional<wxRect>& Place() const { return m_place; }

 private:
  void Look();

  std::string m_caption;
  std::optional<wxRect> m_place;
  std::optional<wxRect> m_lastSeen;
  int m_looks = 0;
  wxTimer m_timer;
};

// The box stands centred on the window, within `tolerance` pixels (the frames the
// system draws or leaves out shift the two centres a little).
void ExpectCentredOn(const wxRect& box, const wxRect& window, int tolerance);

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

  void Open();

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
    testsupport::MakeCard(m_dir.Path(),
                          "generate count=" + std::to_string(count) + " category=1 letter=R\n",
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
    EXPECT_EQ(Status(RC::Continuous).rfind(status, 0), 0u)
        << moment << ": " << Status(RC::Continuous);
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
  void ClickCheckBox(RecordingCategory c, long row);
  std::vector<long> TickedRows(RecordingCategory c) const {
    std::vector<long> ticked;
    for (long row = 0; row < List(c)->GetItemCount(); ++row) {
      if (List(c)->IsItemChecked(row)) ticked.push_back(row);
    }
    return ticked;
  }
  std::vector<bool> Ticks(RecordingCategory c) const {
    std::vector<bool> ticks;
    for (long row = 0; row < List(c)->GetItemCount(); ++row)
      ticks.push_back(List(c)->IsItemChecked(row));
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
  std::function<void(wxWindow* parent)> m_boxSpy;  // sees the window each box is asked from
  std::vector<std::string> m_popupLines;           // a separator as "-"
  std::string m_popupChoice;                       // the item the next popup chooses, by its label
  std::vector<wxPoint> m_popupPlaces;              // where each popup was asked to stand
  std::vector<fs::path> m_opened;
  std::vector<int> m_bars;            // total value, total range, cycle value, cycle range
  std::optional<bool> m_stopEnabled;  // 中止 of the progress dialog when it asked
  // The export dialog's seams: how it is run (default: modally, as the program does),
  // where its choices are kept (a file of this test's own) and the free space it is told.
  ShowDialogFn m_showDialog;
  fs::path m_choiceFile = m_dir / "config" / "Kolvex.conf";
  FreeSpaceFn m_freeSpace;
  // The folder picker (default: none shown, nothing chosen) and the folders it opened at.
  std::optional<fs::path> m_picked;
  std::vector<fs::path> m_pickerStarts;
};

}  // namespace windowtest
