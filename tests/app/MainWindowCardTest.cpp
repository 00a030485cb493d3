// The real main window, in process under Xvfb, driven as a user would with the real
// device library serving a card image: its rows, the details popup, export from the
// ticked rows, the card pulled and put back, and reloads while a load runs.

#include <algorithm>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <wx/listctrl.h>
#include <wx/timer.h>

#include "MainWindowFixture.h"
#include "platform/Paths.h"
#include "tests/support/CardImages.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/Process.h"
#include "tests/support/Wait.h"

namespace windowtest {
namespace {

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
  ASSERT_EQ(m_popupLines.size(), 13u);
  // Under the details, after a separator, the one item that does something.
  EXPECT_EQ(m_popupLines[11], "-");
  EXPECT_EQ(m_popupLines[12], "再生...");
  m_popupLines.resize(11);
  EXPECT_EQ(m_popupLines[0], std::string(51, '_'));
  EXPECT_EQ(m_popupLines[1],
            std::string(19, ' ') + "駐車イベント映像の詳細" + std::string(18, ' '));
  EXPECT_EQ(m_popupLines[2], "映像名 : " + Name(RC::ParkingP, 0));
  for (const std::string& line : m_popupLines) EXPECT_TRUE(Readable(line)) << line;
  testsupport::ProcessOptions japanese;
  japanese.environment = {"LANG=ja_JP.UTF-8", "LC_ALL=", "LC_MESSAGES=", "LANGUAGE="};
  const testsupport::ProcessResult info =
      testsupport::RunProcess({KOLVEX_CLI, "info", Name(RC::ParkingP, 0)}, japanese);
  ASSERT_EQ(info.exitCode, 0) << info.AllOutput();
  for (size_t i = 2; i < m_popupLines.size(); ++i) {
    const std::string label = m_popupLines[i].substr(0, m_popupLines[i].find(" : "));
    if (label == "Fps" || label == "G-Sen") continue;  // the device's own, kept
    EXPECT_NE(info.out.find(label + ": "), std::string::npos) << label << " is not in\n"
                                                              << info.out;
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
  EXPECT_EQ(m_stopEnabled, false) << "nothing left to stop";
  EXPECT_TRUE(m_opened.empty());
  // The two Event recordings of the small card: 4 s and 1 s, front 320x240 at 15 fps,
  // rear 160x120 at 10 fps.
  const struct {
    long row;
    const char* suffix;
    ExpectedAvi avi;
  } exported[] = {{0, "_F.avi", {320, 240, 60}},
                  {0, "_R.avi", {160, 120, 40}},
                  {1, "_F.avi", {320, 240, 15}},
                  {1, "_R.avi", {160, 120, 10}}};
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

// Without a card each shown list says to insert one, over its empty rows; the status
// lines keep the device tool's zeros. With the card in no list says it; pulled, they
// say it again.
TEST_F(MainWindow, EmptyListsSayToInsertACard) {
  ASSERT_TRUE(fs::exists(m_card)) << "the test card is built by the kolvex_testdata target";
  using RC = RecordingCategory;
  const fs::path away = m_dir / "away.img";
  fs::rename(m_card, away);
  Open();
  const std::string insert = "録画機のSDカードを入れてください。";
  const auto said = [&](RC c) -> std::string {
    const wxStaticText* line = List(c)->EmptyTextLine();
    if (!line || !line->IsShownOnScreen()) return std::string();
    std::string text = U8(line->GetLabel());
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    return text;
  };
  const auto expectInsert = [&](const std::string& moment) {
    for (RC c : {RC::Event, RC::Continuous, RC::ParkingP, RC::ParkingM}) {
      EXPECT_EQ(said(c), insert) << moment << ", list " << static_cast<int>(c);
      EXPECT_EQ(Status(c), kZeroStatus) << moment;
      const wxStaticText* line = List(c)->EmptyTextLine();
      if (!line) continue;
      // Whole inside the list, below its header, in the list's font.
      const wxRect inList(List(c)->ScreenToClient(line->GetScreenPosition()), line->GetSize());
      EXPECT_TRUE(wxRect(List(c)->GetClientSize()).Contains(inList)) << moment;
      EXPECT_GT(inList.y, 0) << moment;
      EXPECT_GE(line->GetSize().x, line->GetTextExtent(line->GetLabel()).x) << moment;
    }
  };
  WxTestEnvironment::Pump(1500ms);  // ticks of the card timer without a card
  expectInsert("without a card");

  fs::rename(away, m_card);
  ASSERT_TRUE(WaitForRows());
  ASSERT_EQ(List(RC::Manual)->GetItemCount(), 0);
  for (RC c : {RC::Event, RC::Continuous, RC::ParkingP, RC::ParkingM}) {
    EXPECT_EQ(said(c), "") << "with the card, list " << static_cast<int>(c);
  }

  fs::rename(m_card, away);
  ASSERT_TRUE(WxTestEnvironment::PumpUntil([&] { return U8(m_window->GetTitle()) == "Kolvex"; }));
  WxTestEnvironment::Pump(100ms);
  expectInsert("pulled");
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

// A listed length that takes its list's total beyond its range: the window lists the
// card with the total time shown as not known (only the total is wrong, not the card),
// and exports from it.
TEST_F(MainWindow, TotalBeyondItsRangeIsShownNotKnownAndTheCardExports) {
  const std::string saved = "E20300101_000000";
  fs::remove(m_card);
  testsupport::MakeCard(m_dir.Path(),
                        testsupport::MediaRecording(0, saved) +
                            "recording 0 E20300101_000100\n  seconds 2147483647\n",
                        m_card.filename().string());
  Open();
  ASSERT_TRUE(WaitForRows());
  using RC = RecordingCategory;
  ASSERT_EQ(List(RC::Event)->GetItemCount(), 2);
  EXPECT_EQ(Status(RC::Event), "映像: 0002個, 容量: 0.00G/ 0.000G, --:--分");
  EXPECT_EQ(Status(RC::Continuous), "映像: 0000個, 容量: 0.00G/ 0.000G, 00:00分");

  ClickCheckBox(RC::Event, 0);
  m_answers = {wxNO};
  Click(1000);
  ASSERT_EQ(m_messages.size(), 1u);
  EXPECT_EQ(m_messages[0].text, SavedMessage(DefaultOutputFolder()));
  ExpectPlayableAvi(DefaultOutputFolder() / (saved + "_F.avi"), {320, 240, 60});
  ExpectPlayableAvi(DefaultOutputFolder() / (saved + "_R.avi"), {160, 120, 40});
}

// A card of 10,000 recordings, three of them with real media at the first, middle and
// last rows. Ticks made with the mouse and with CheckItem reach the export, which saves
// exactly those recordings; a double click unticks the whole list.
TEST_F(MainWindow, TicksInAListOfTenThousandRowsExportExactlyThoseRecordings) {
  const auto withMedia = [](const std::string& name) {
    return testsupport::MediaRecording(0, name);
  };
  const std::string first = "E20300101_000000", middle = "E20300101_005000",
                    last = "E20300101_009999";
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
  for (const auto& entry : fs::directory_iterator(out))
    files.insert(entry.path().filename().string());
  EXPECT_EQ(files, (std::set<std::string>{first + "_F.avi", first + "_R.avi", middle + "_F.avi",
                                          middle + "_R.avi", last + "_F.avi", last + "_R.avi"}));
#endif
  EXPECT_EQ(TickedRows(RC::Event), (std::vector<long>{0, 5000, 9999}))
      << "an export leaves the ticks";

  ListEvent(wxEVT_LIST_ITEM_ACTIVATED, RC::Event, 42);
  EXPECT_TRUE(TickedRows(RC::Event).empty());
  EXPECT_EQ(List(RC::Event)->GetItemCount(), 10000);
}

}  // namespace
}  // namespace windowtest
