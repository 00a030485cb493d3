// The player window through the real main window and its event loop, on the stand-in
// library's card of real H.264: opened from the details popup by mouse and by keyboard,
// playing, seeking, frame steps, a still, marks and the marked part's export, the card
// pulled while playing and closing while the read goes on. Sound goes to SDL's disk driver.

#include "app/PlayerWindow.h"

#include <algorithm>
#include <cstdlib>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/display.h>
#include <wx/fileconf.h>
#include <wx/image.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "MainWindowFixture.h"
#include "app/AVIProgress.h"
#include "app/ControlIds.h"
#include "app/ExportDialog.h"
#include "app/PlayerPictures.h"
#include "app/PlayerTimeline.h"
#include "export/OutputNames.h"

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

// The RGB pixels ffmpeg decodes of frame `index` of `file` (a picture file: its one frame).
std::string DecodedRgb(const fs::path& file, int index) {
  const testsupport::ProcessResult decoded =
      testsupport::RunProcess({"ffmpeg", "-v", "error", "-i", file.string(), "-vf",
                               "select=eq(n\\," + std::to_string(index) + ")", "-frames:v", "1",
                               "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  EXPECT_EQ(decoded.exitCode, 0) << decoded.err;
  return decoded.out;
}

// The mean difference of two pictures' bytes (255 when their sizes differ).
double MeanDifference(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.empty()) return 255;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    sum += std::abs(static_cast<int>(static_cast<unsigned char>(a[i])) -
                    static_cast<int>(static_cast<unsigned char>(b[i])));
  }
  return sum / static_cast<double>(a.size());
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
  // The spool's temporary file goes into a folder of the test's own.
  fs::path m_tmp = [this] {
    fs::create_directories(m_dir / "tmp");
    return m_dir / "tmp";
  }();
  ScopedEnv m_temporary{"TMPDIR", m_tmp.string()};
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
  ASSERT_TRUE(WxTestEnvironment::PumpUntil(
      [&] {
        return list->HasFocus() ||
               (wxWindow::FindFocus() && wxWindow::FindFocus()->GetParent() == list);
      },
      5s));
  std::string title;
  m_playerSteps = [&](PlayerWindow& player) { title = U8(player.GetTitle()); };
  m_popupChoice = "再生...";
  wxUIActionSimulator keys;
  keys.Char(WXK_F10, wxMOD_SHIFT);
  ASSERT_TRUE(WxTestEnvironment::PumpUntil([&] { return m_playersShown > 0; }, 10s))
      << "no popup, or no player from it";
  ASSERT_EQ(m_popupLines.size(), 13u);
  EXPECT_EQ(m_popupLines[2], "映像名 : " + Name(RC::Event, 1));
  // Beside the row, wherever the mouse is.
  ASSERT_EQ(m_popupPlaces.size(), 1u);
  wxRect row;
  ASSERT_TRUE(list->GetItemRect(1, row));
  const wxPoint rowBottom = m_window->ScreenToClient(list->ClientToScreen(row.GetBottomLeft()));
  EXPECT_NE(m_popupPlaces[0], wxDefaultPosition);
  EXPECT_NEAR(m_popupPlaces[0].y, rowBottom.y, 2);
  EXPECT_EQ(title.rfind("映像の再生 - " + Name(RC::Event, 1), 0), 0u) << title;
}

// The transport as its keys and the timeline run it: a click on the timeline seeks there,
// → and ← move 5 s (kept within the recording), '.' and ',' step one frame of the front
// camera (15 fps) with both cameras showing that moment, Home and End.
TEST_F(PlayerWindowTest, SeeksByTheTimelineAndTheKeys) {
  Open();
  ASSERT_TRUE(WaitForRows());
  m_playerSteps = [&](PlayerWindow& player) {
    ASSERT_TRUE(WaitForPictures(player));
    ASSERT_TRUE(
        WxTestEnvironment::PumpUntil([&] { return player.Timeline()->ReadUpTo() >= 4000; }, 10s));
    Key(player, WXK_SPACE);  // paused, so that the position stays where it is put
    EXPECT_FALSE(player.Engine().Transport().Playing());

    // A click at the middle of the timeline, with the real pointer.
    PlayerTimeline* timeline = player.Timeline();
    const wxPoint middle =
        timeline->ClientToScreen(wxPoint(timeline->XOf(2000), timeline->GetClientSize().y / 2));
    wxUIActionSimulator mouse;
    mouse.MouseMove(middle);
    WxTestEnvironment::PumpUntil([&] { return wxGetMousePosition() == middle; }, 2s);
    mouse.MouseClick();
    EXPECT_TRUE(
        WxTestEnvironment::PumpUntil([&] { return std::abs(PositionMs(player) - 2000) <= 20; }, 5s))
        << PositionMs(player);

    const struct {
      int key;
      int64_t expectMs;
    } steps[] = {
        {WXK_HOME, 0}, {WXK_RIGHT, 4000}, {WXK_LEFT, 0},   {'.', 66},
        {'.', 133},    {',', 66},         {WXK_END, 4000}, {WXK_HOME, 0},
    };
    for (const auto& step : steps) {
      Key(player, step.key);
      // The recording's end is its last frame's moment or its length, as the player
      // keeps it: within a frame.
      EXPECT_NEAR(PositionMs(player), step.expectMs, step.expectMs == 4000 ? 67 : 1)
          << "after key " << step.key;
    }
    // After a step both cameras show the picture of that moment.
    Key(player, '.');
    EXPECT_TRUE(WxTestEnvironment::PumpUntil(
        [&] { return player.Pictures()->Showing(0) && player.Pictures()->Showing(1); }, 5s));
    EXPECT_EQ(player.Engine().Transport().FrameShown(0), std::optional<size_t>(1));
    EXPECT_EQ(player.Engine().Transport().FrameShown(1), std::optional<size_t>(0));
  };
  PlayFromPopup(RC::Event, 0);
  EXPECT_EQ(m_playersShown, 1);
}

// S writes the picture shown into the export folder at the cameras' own resolution: side
// by side both cameras (the rear at the front's height), the front alone when it is shown
// alone; the window names the file.
TEST_F(PlayerWindowTest, AStillOfThePictureShownIntoTheExportFolder) {
  Open();
  ASSERT_TRUE(WaitForRows());
  const fs::path folder = m_dir / "stills";
  // The export folder the dialog would use, kept as the dialog keeps it.
  {
    fs::create_directories(m_choiceFile.parent_path());
    ConfigChoiceStore store(std::make_unique<wxFileConfig>(
        "Kolvex", wxEmptyString, wxString::FromUTF8(m_choiceFile.u8string()), wxEmptyString,
        wxCONFIG_USE_LOCAL_FILE));
    store.Write("Export/Folder", folder.u8string());
  }
  std::vector<fs::path> stills;
  std::vector<std::string> notices;
  m_playerSteps = [&](PlayerWindow& player) {
    ASSERT_TRUE(WaitForPictures(player));
    Key(player, WXK_SPACE);
    player.SeekTo(1000);
    ASSERT_TRUE(WxTestEnvironment::PumpUntil(
        [&] { return player.Pictures()->Showing(1) && PositionMs(player) == 1000; }, 5s));
    player.SetLayout(CameraLayout::SideBySide);
    Key(player, 'S');
    stills.push_back(player.LastStill());
    notices.push_back(player.StateText());
    player.SetLayout(CameraLayout::FrontOnly);
    Key(player, 'S');
    stills.push_back(player.LastStill());
    // The same moment again: the file there is kept, the window says so.
    Key(player, 'S');
    notices.push_back(player.StateText());
  };
  PlayFromPopup(RC::Event, 0);
  ASSERT_EQ(stills.size(), 2u);
  EXPECT_EQ(stills[0], folder / "E20261215_101500_side_101501.000.png");
  EXPECT_EQ(stills[1], folder / "E20261215_101500_F_101501.000.png");
  const struct {
    size_t still;
    int width, height;
  } expected[] = {{0, 640, 240}, {1, 320, 240}};
  for (const auto& e : expected) {
    const fs::path& file = stills[e.still];
    ASSERT_TRUE(fs::is_regular_file(file)) << file;
    const std::vector<testsupport::ProbedStream> streams = testsupport::Probe(file);
    ASSERT_EQ(streams.size(), 1u) << file;
    EXPECT_EQ(streams[0].codecName, "png");
    EXPECT_EQ(streams[0].width, e.width) << file;
    EXPECT_EQ(streams[0].height, e.height) << file;
    EXPECT_EQ(testsupport::DecodeErrors(file), "") << file;
  }
  // The front still is the front camera's frame of that moment, 1 s at 15 fps: frame 15,
  // not a neighbour.
  const fs::path front = testsupport::TestMediaDir() / "front.h264";
  const std::string still = DecodedRgb(stills[1], 0);
  const double shown = MeanDifference(still, DecodedRgb(front, 15));
  EXPECT_LT(shown, 3) << "the still is not frame 15";
  for (int neighbour : {14, 16}) {
    EXPECT_LT(shown, MeanDifference(still, DecodedRgb(front, neighbour))) << neighbour;
  }
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_NE(notices[0].find("静止画を保存しました: " + stills[0].u8string()), std::string::npos)
      << notices[0];
  EXPECT_NE(notices[1].find("はすでにあります。"), std::string::npos) << notices[1];
  // Nothing but the stills: no temporary file left.
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 2u);
}

// I and O mark the part on the timeline; 範囲を書き出し... opens the export dialog for this
// recording, titled with the part, and the export it starts is asked for that part.
TEST_F(PlayerWindowTest, MarksAndTheMarkedPartsExport) {
  Open();
  ASSERT_TRUE(WaitForRows());
  const fs::path out = m_dir / "clips";
  std::string exportTitle;
  std::optional<int64_t> timelineIn;
  std::optional<int64_t> timelineOut;
  m_playerSteps = [&](PlayerWindow& player) {
    ASSERT_TRUE(WaitForPictures(player));
    Key(player, WXK_SPACE);
    // Nothing marked: the window says how to mark.
    Press(player, ids::kPlayerExportRange);
    EXPECT_NE(player.StateText().find("I で開始点"), std::string::npos) << player.StateText();
    EXPECT_EQ(m_exportDialogsShown, 0);
    player.SeekTo(1000);
    Key(player, 'I');
    player.SeekTo(3000);
    Key(player, 'O');
    const Marks marks = player.Engine().Transport().GetMarks();
    timelineIn = marks.in ? std::optional<int64_t>(*marks.in / 1000) : std::nullopt;
    timelineOut = marks.out ? std::optional<int64_t>(*marks.out / 1000) : std::nullopt;
    m_exportSteps = [&](ExportDialog& dialog) {
      exportTitle = U8(dialog.GetTitle());
      auto* mp4 = dynamic_cast<wxRadioButton*>(dialog.FindWindow(ids::kExportMp4));
      mp4->SetValue(true);
      wxCommandEvent choose(wxEVT_RADIOBUTTON, ids::kExportMp4);
      choose.SetEventObject(mp4);
      choose.SetInt(1);
      mp4->GetEventHandler()->ProcessEvent(choose);
      dynamic_cast<wxTextCtrl*>(dialog.FindWindow(ids::kExportFolder))
          ->SetValue(wxString::FromUTF8(out.u8string()));
      Press(dialog, wxID_OK);
    };
    m_answers = {wxNO};
    Press(player, ids::kPlayerExportRange);
  };
  std::optional<ExportRange> asked;
  std::vector<std::string> askedNames;
  m_boxSpy = [&](wxWindow* parent) {
    if (auto* progress = dynamic_cast<AVIProgress*>(parent)) {
      asked = progress->Request().settings.range;
      for (const ListedRecording& r : progress->Request().recordings) askedNames.push_back(r.name);
    }
  };
  PlayFromPopup(RC::Event, 0);
  EXPECT_EQ(timelineIn, std::optional<int64_t>(1000));
  EXPECT_EQ(timelineOut, std::optional<int64_t>(3000));
  EXPECT_EQ(m_exportDialogsShown, 1);
  EXPECT_EQ(exportTitle, "映像の書き出し（0:01.000 から 0:03.000 までの部分）");
  ASSERT_TRUE(asked.has_value()) << "the export was not asked for the part";
  EXPECT_EQ(asked->fromMs, 1000);
  EXPECT_EQ(asked->toMs, 3000);
  EXPECT_EQ(askedNames, std::vector<std::string>{"E20261215_101500"});
  // The export wrote the clip of that part, each camera's file 2 s long, read back whole.
  const std::string stem = ClipStem("E20261215_101500", 1000, 3000);
  for (const char* camera : {"_F.mp4", "_R.mp4"}) {
    const fs::path file = out / (stem + camera);
    ASSERT_TRUE(fs::is_regular_file(file)) << file;
    const testsupport::ProbedFile probed = testsupport::ProbeFile(file);
    ASSERT_FALSE(probed.streams.empty()) << file;
    EXPECT_NEAR(probed.streams[0].duration, 2.0, 0.15) << file;
    EXPECT_EQ(testsupport::DecodeErrors(file), "") << file;
  }
}

// The card pulled while the player reads: what was read still plays, the window says
// the card is gone, and the marked part is not exported until the card is back.
TEST_F(PlayerWindowTest, TheCardPulledWhilePlayingKeepsWhatWasRead) {
  // A recording that plays again and again: the read is still going when the card goes.
  UseCardOf("E20261215_101500", "end loop");
  Open();
  ASSERT_TRUE(WaitForRows());
  std::string state;
  bool stillShowing = false;
  m_playerSteps = [&](PlayerWindow& player) {
    ASSERT_TRUE(WaitForPictures(player));
    ASSERT_TRUE(
        WxTestEnvironment::PumpUntil([&] { return player.Timeline()->ReadUpTo() >= 3000; }, 10s));
    EXPECT_EQ(player.Engine().Status().end, ReadEnd::Reading);
    fs::rename(m_card, m_dir / "pulled.img");
    ASSERT_TRUE(WxTestEnvironment::PumpUntil(
        [&] { return player.Engine().Status().end != ReadEnd::Reading; }, 20s));
    EXPECT_EQ(player.Engine().Status().end, ReadEnd::CardGone);
    WxTestEnvironment::PumpUntil(
        [&] { return player.StateText().find("カードが取り外されました") != std::string::npos; },
        5s);
    state = player.StateText();
    // What was read still plays and seeks.
    Key(player, WXK_SPACE);
    player.SeekTo(2000);
    stillShowing = WxTestEnvironment::PumpUntil(
        [&] { return PositionMs(player) == 2000 && player.Pictures()->Showing(0); }, 5s);
    Key(player, 'I');
    player.SeekTo(2500);
    Key(player, 'O');
    Press(player, ids::kPlayerExportRange);
  };
  PlayFromPopup(RC::Event, 0);
  EXPECT_NE(state.find("カードが取り外されました"), std::string::npos) << state;
  EXPECT_TRUE(stillShowing);
  EXPECT_EQ(m_exportDialogsShown, 0) << "no export without the card";
  fs::rename(m_dir / "pulled.img", m_card);
}

// Closing the player while its read goes on ends the read and its threads at once and
// removes the spool's temporary file; the main window carries on.
TEST_F(PlayerWindowTest, ClosingWhileReadingEndsTheReadAndRemovesTheSpool) {
  // A recording that plays again and again: the read would go on up to its bounds.
  UseCardOf("E20261215_101500", "end loop");
  Open();
  ASSERT_TRUE(WaitForRows());
  bool reading = false;
  m_playerSteps = [&](PlayerWindow& player) {
    ASSERT_TRUE(WaitForPictures(player));
    reading = player.Engine().Status().end == ReadEnd::Reading;
    Key(player, WXK_ESCAPE);
  };
  PlayFromPopup(RC::Event, 0);
  EXPECT_TRUE(reading) << "the read had ended before the player closed";
  // Nothing of the spool is left in the temporary folder.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(m_tmp)) left.push_back(entry.path().string());
  EXPECT_EQ(left, std::vector<std::string>{});
  // The device is free again: the card's list loads anew.
  const uint64_t loads = m_window->LoadsShown();
  Click(ids::kReload);
  EXPECT_TRUE(WxTestEnvironment::PumpUntil([&] { return m_window->LoadsShown() > loads; }, 10s));
}

// Every text fits its control and the window lies on the screen at whatever scale the
// display has; the remembered layout and size are offered at the next opening. With
// KOLVEX_SHOW_PLAYER=SECONDS the player stays up that long, for a screenshot.
TEST_F(PlayerWindowTest, TextsFitTheWindowLiesOnTheScreenAndItsChoicesAreKept) {
  Open();
  ASSERT_TRUE(WaitForRows());
  wxSize firstSize;
  m_playerSteps = [&](PlayerWindow& player) {
    ASSERT_TRUE(WaitForPictures(player));
    const wxRect screen = wxDisplay(&player).GetClientArea();
    EXPECT_TRUE(screen.Contains(player.GetScreenRect()))
        << player.GetScreenRect().width << "x" << player.GetScreenRect().height;
    for (wxWindow* child : player.GetChildren()) {
      if (child->IsTopLevel() || !child->IsShown()) continue;
      const wxRect inside(wxPoint(0, 0), player.GetClientSize());
      EXPECT_TRUE(inside.Contains(child->GetRect())) << child->GetId() << " outside the window";
      if (child->GetId() != ids::kPlayerState && child->GetId() != ids::kPlayerPictureTime &&
          !dynamic_cast<wxChoice*>(child)) {
        EXPECT_GE(child->GetSize().x, child->GetBestSize().x) << U8(child->GetLabel()) << " is cut";
      }
      EXPECT_TRUE(Readable(U8(child->GetLabel()))) << U8(child->GetLabel());
    }
    player.SetLayout(CameraLayout::FrontInFront);
    player.SwapCameras();
    player.SetSize(player.FromDIP(wxSize(900, 620)));
    WxTestEnvironment::Pump(200ms);
    firstSize = player.GetSize();
    if (const char* seconds = std::getenv("KOLVEX_SHOW_PLAYER")) {
      player.SetLayout(CameraLayout::SideBySide);
      player.SwapCameras();
      WxTestEnvironment::Pump(std::chrono::seconds(std::atoi(seconds)));
      player.SetLayout(CameraLayout::FrontInFront);
      player.SwapCameras();
    }
  };
  PlayFromPopup(RC::Event, 0);
  PlayerChoices offered;
  wxSize secondSize;
  m_playerSteps = [&](PlayerWindow& player) {
    offered = player.Choices();
    secondSize = player.GetSize();
  };
  m_playersShown = 0;
  PlayFromPopup(RC::Event, 0);
  EXPECT_EQ(offered.layout, CameraLayout::FrontInFront);
  EXPECT_TRUE(offered.swapped);
  EXPECT_EQ(secondSize, firstSize);
}

// At the end of a recording its drive continues, playback goes on into the next one and
// the window follows it; PageUp and PageDown go to the column's previous and next.
TEST_F(PlayerWindowTest, PlaysOnIntoTheDrivesNextRecordingAndPagesThroughTheColumn) {
  std::string manifest = "partition 29812 30005 512 1000 0\n";
  testsupport::MediaStreams twoSeconds;
  twoSeconds.maxSeconds = 2;
  for (const char* name : {"R20300101_000000", "R20300101_000002"})
    manifest += testsupport::MediaRecording(1, name, twoSeconds);
  fs::remove(m_card);
  testsupport::MakeCard(m_dir.Path(), manifest, m_card.filename().string());
  Open();
  ASSERT_TRUE(WaitForRows());
  ASSERT_EQ(List(RC::Continuous)->GetItemCount(), 2);
  std::vector<std::string> titles;
  bool playingOn = false;
  m_playerSteps = [&](PlayerWindow& player) {
    auto title = [&] { return U8(player.GetTitle()); };
    titles.push_back(title());
    ASSERT_TRUE(WaitForPictures(player));
    ASSERT_TRUE(
        WxTestEnvironment::PumpUntil([&] { return player.Timeline()->ReadUpTo() >= 2000; }, 10s));
    Key(player, WXK_END);
    ASSERT_TRUE(WxTestEnvironment::PumpUntil(
        [&] { return title().find("R20300101_000002") != std::string::npos; }, 10s))
        << title();
    titles.push_back(title());
    playingOn = player.Engine().Transport().Playing();
    EXPECT_TRUE(WaitForPictures(player));
    Key(player, WXK_PAGEUP);
    titles.push_back(title());
    Key(player, WXK_PAGEUP);  // the first of the column: stays
    titles.push_back(title());
    Key(player, WXK_PAGEDOWN);
    titles.push_back(title());
  };
  PlayFromPopup(RC::Continuous, 0);
  const std::string first = "映像の再生 - R20300101_000000 (2030-01-01 00:00:00)";
  const std::string second = "映像の再生 - R20300101_000002 (2030-01-01 00:00:02)";
  EXPECT_EQ(titles, (std::vector<std::string>{first, second, first, first, second}));
  EXPECT_TRUE(playingOn) << "playback went on into the drive's next recording";
}

// The device plays one recording at a time: an export asked while the player still reads
// waits for the read, and its progress dialog says so; then it runs.
TEST_F(PlayerWindowTest, AnExportWaitsForThePlayersReadAndSaysSo) {
  // The recording takes some 9 s to read: longer than the export dialog takes to come and go.
  ScopedEnv pace{"RUVLIB_CARD_MBPS", "0.05"};
  Open();
  ASSERT_TRUE(WaitForRows());
  const fs::path out = m_dir / "waited";
  std::vector<std::string> nameLines;
  wxTimer watch;
  watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    for (wxWindow* w : wxTopLevelWindows) {
      if (auto* progress = dynamic_cast<AVIProgress*>(w)) {
        const std::string line = U8(progress->NameText()->GetLabel());
        if (nameLines.empty() || nameLines.back() != line) nameLines.push_back(line);
      }
    }
  });
  bool readingWhenAsked = false;
  m_playerSteps = [&](PlayerWindow& player) {
    ASSERT_TRUE(
        WxTestEnvironment::PumpUntil([&] { return player.Timeline()->ReadUpTo() >= 500; }, 20s));
    Key(player, WXK_SPACE);
    player.SeekTo(100);
    Key(player, 'I');
    player.SeekTo(400);
    Key(player, 'O');
    m_exportSteps = [&](ExportDialog& dialog) {
      dynamic_cast<wxTextCtrl*>(dialog.FindWindow(ids::kExportFolder))
          ->SetValue(wxString::FromUTF8(out.u8string()));
      Press(dialog, wxID_OK);
    };
    m_answers = {wxNO};
    readingWhenAsked = player.Engine().Status().end == ReadEnd::Reading;
    watch.Start(50);
    Press(player, ids::kPlayerExportRange);
    watch.Stop();
  };
  PlayFromPopup(RC::Event, 0);
  EXPECT_TRUE(readingWhenAsked) << "the read had ended: pace the card more slowly";
  ASSERT_FALSE(nameLines.empty());
  EXPECT_NE(std::find(nameLines.begin(), nameLines.end(),
                      "再生中の映像の読み込みが終わるのを待っています..."),
            nameLines.end())
      << nameLines.front();
  EXPECT_TRUE(fs::is_regular_file(out / (ClipStem("E20261215_101500", 100, 400) + "_F.avi")));
}

// A recording the card lists without video, its sound alone: nothing to show, and the
// window says so.
TEST_F(PlayerWindowTest, ARecordingWithoutVideoSaysSo) {
  std::string manifest =
      "partition 29812 30005 512 1000 0\n"
      "recording 0 E20261215_101500\n"
      "  fps 0 0\n"
      "  picture 0 0 0 0\n";
  for (int block = 0; block < 8; ++block) manifest += "  frame ch=0 kind=2 pad=4000\n";
  fs::remove(m_card);
  testsupport::MakeCard(m_dir.Path(), manifest, m_card.filename().string());
  Open();
  ASSERT_TRUE(WaitForRows());
  std::string state;
  m_playerSteps = [&](PlayerWindow& player) {
    WxTestEnvironment::PumpUntil(
        [&] { return player.StateText().find("カメラの画像がありません") != std::string::npos; },
        10s);
    state = player.StateText();
    EXPECT_FALSE(player.Pictures()->Showing(0));
    EXPECT_FALSE(player.Pictures()->Showing(1));
  };
  PlayFromPopup(RC::Event, 0);
  EXPECT_NE(state.find("カメラの画像がありません"), std::string::npos) << state;
}

}  // namespace
}  // namespace windowtest
