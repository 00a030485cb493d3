// The player window through the real main window and its event loop, on the stand-in
// library's card of real H.264: opened from the details popup by mouse and by keyboard,
// playing, seeking, frame steps, a still, marks and the marked part's export, the card
// pulled while playing and closing while the read goes on. Sound goes to SDL's disk driver.

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "MainWindowFixture.h"
#include "app/AVIProgress.h"
#include "app/ControlIds.h"
#include "app/ExportDialog.h"
#include "app/PlayerPictures.h"
#include "app/PlayerTimeline.h"
#include "app/PlayerWindow.h"

namespace windowtest {
namespace {

using RC = RecordingCategory;

// EndModal was called (Windows keeps IsModal until the dialog's loop has returned).
bool Ended(const wxDialog& dialog) { return !dialog.IsModal() || dialog.GetReturnCode() != 0; }

void Press(wxWindow& window, int buttonId) {
  wxWindow* button = window.FindWindow(buttonId);
  ASSERT_NE(button, nullptr) << buttonId;
  wxCommandEvent event(wxEVT_BUTTON, buttonId);
  event.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(event);
}

// A key as the window's key handler gets it.
void Key(PlayerWindow& player, int keyCode) {
  wxKeyEvent event(wxEVT_CHAR_HOOK);
  event.m_keyCode = keyCode;
  event.SetEventObject(&player);
  player.GetEventHandler()->ProcessEvent(event);
}

int64_t PositionMs(PlayerWindow& player) {
  return player.Engine().Transport().Position() / kMicrosPerMs;
}

// The real window with the player run modally as the program runs it, `m_playerSteps`
// acting in the player's own modal loop once it shows, and the export dialog the player
// opens run the same way with `m_exportSteps`.
class PlayerWindowTest : public MainWindow {
 protected:
  void SetUp() override {
    MainWindow::SetUp();
    m_showDialog = [this](wxDialog& shown) {
      if (auto* player = dynamic_cast<PlayerWindow*>(&shown)) {
        ++m_playersShown;
        shown.CallAfter([this, player] {
          if (m_playerSteps) m_playerSteps(*player);
          if (!Ended(*player)) player->Close();
        });
        return shown.ShowModal();
      }
      auto* dialog = dynamic_cast<ExportDialog*>(&shown);
      ++m_exportDialogsShown;
      shown.CallAfter([this, dialog, &shown] {
        if (dialog && m_exportSteps) m_exportSteps(*dialog);
        if (!Ended(shown)) shown.EndModal(wxID_CANCEL);
      });
      return shown.ShowModal();
    };
  }

  // Opens the player on `row` of `category` through the popup's 再生..., chosen by mouse.
  void PlayFromPopup(RC category, long row) {
    m_popupChoice = "再生...";
    ListEvent(wxEVT_LIST_ITEM_RIGHT_CLICK, category, row);
    // The player opens once the popup has gone: from the event loop.
    ASSERT_TRUE(WxTestEnvironment::PumpUntil([&] { return m_playersShown > 0; }, 10s));
  }

  // Waits in the player's loop until both cameras show a picture.
  static bool WaitForPictures(PlayerWindow& player, bool rear = true) {
    return WxTestEnvironment::PumpUntil(
        [&] { return player.Pictures()->Showing(0) && (!rear || player.Pictures()->Showing(1)); },
        20s);
  }

  // Uses a card of the test media's recording `name` ending as `end` says ("" the
  // recording's own end; "0": the library never ends it).
  void UseCardOf(const std::string& name, const std::string& endLine) {
    std::string manifest = "partition 29812 30005 512 1000 0\n";
    manifest += testsupport::MediaRecording(0, name);
    if (!endLine.empty()) manifest += "  " + endLine + "\n";
    fs::remove(m_card);
    testsupport::MakeCard(m_dir.Path(), manifest, m_card.filename().string());
  }

  std::function<void(PlayerWindow&)> m_playerSteps;
  std::function<void(ExportDialog&)> m_exportSteps;
  int m_playersShown = 0;
  int m_exportDialogsShown = 0;
  fs::path m_sound = m_dir / "sound.raw";
  ScopedEnv m_audioDriver{"SDL_AUDIODRIVER", "disk"};
  ScopedEnv m_audioFile{"SDL_DISKAUDIOFILE", m_sound.string()};
  ScopedEnv m_temporary{"TMPDIR", (m_dir / "tmp").string()};
};

// 再生... under the details, by mouse: the window named after the recording and its
// time, both cameras' pictures, the clock running, the timeline with the part read.
TEST_F(PlayerWindowTest, OpensFromThePopupAndPlaysBothCameras) {
  ASSERT_TRUE(fs::exists(m_card)) << "the test card is built by the kolvex_testdata target";
  Open();
  ASSERT_TRUE(WaitForRows());
  ASSERT_EQ(Name(RC::Event, 0), "E20261215_101500");
  std::string title;
  bool pictures = false;
  int64_t later = 0;
  int64_t length = 0;
  int64_t readUpTo = 0;
  m_playerSteps = [&](PlayerWindow& player) {
    title = U8(player.GetTitle());
    pictures = WaitForPictures(player);
    // The clock runs: the position moves on while the loop serves events.
    WxTestEnvironment::PumpUntil([&] { return PositionMs(player) > 500; }, 10s);
    later = PositionMs(player);
    WxTestEnvironment::PumpUntil([&] { return player.Timeline()->ReadUpTo() >= 4000; }, 10s);
    length = player.Timeline()->Length();
    readUpTo = player.Timeline()->ReadUpTo();
  };
  PlayFromPopup(RC::Event, 0);
  EXPECT_EQ(m_playersShown, 1);
  EXPECT_EQ(title, "映像の再生 - E20261215_101500 (2026-12-15 10:15:00)");
  EXPECT_TRUE(pictures) << "both cameras' first pictures";
  EXPECT_GT(later, 500);
  EXPECT_EQ(length, 4000);
  EXPECT_EQ(readUpTo, 4000);
  EXPECT_TRUE(m_messages.empty());
}

// The context-menu key's stand-in Shift+F10 on the focused row shows the same popup; its
// 再生... opens the player for that row.
TEST_F(PlayerWindowTest, OpensFromThePopupByKeyboard) {
  Open();
  ASSERT_TRUE(WaitForRows());
  RecordingListCtrl* list = List(RC::Event);
  list->SetFocus();
  list->SetItemState(1, wxLIST_STATE_FOCUSED | wxLIST_STATE_SELECTED,
                     wxLIST_STATE_FOCUSED | wxLIST_STATE_SELECTED);
  ASSERT_TRUE(WxTestEnvironment::PumpUntil([&] { return list->HasFocus() || wxWindow::FindFocus() && wxWindow::FindFocus()->GetParent() == list; }, 5s));
  std::string title;
  m_playerSteps = [&](PlayerWindow& player) { title = U8(player.GetTitle()); };
  m_popupChoice = "再生...";
  wxUIActionSimulator keys;
  keys.Char(WXK_F10, wxMOD_SHIFT);
  ASSERT_TRUE(WxTestEnvironment::PumpUntil([&] { return m_playersShown > 0; }, 10s))
      << "no popup, or no player from it";
  ASSERT_EQ(m_popupLines.size(), 13u);
  EXPECT_EQ(m_popupLines[2], "映像名 : " + Name(RC::Event, 1));
  EXPECT_EQ(title.rfind("映像の再生 - " + Name(RC::Event, 1), 0), 0u) << title;
}

}  // namespace
}  // namespace windowtest
