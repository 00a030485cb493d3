// The real main window's export under Xvfb as the user follows it: the progress dialog
// and its 中止, the completion message, and the keys that end the window but not the
// dialog while its job runs. Every exported file is read back by ffprobe.

#include <algorithm>

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include "MainWindowFixture.h"
#include "app/AVIProgress.h"
#include "core/FolderLine.h"
#include "core/RecordingListing.h"
#include "platform/Paths.h"
#include "tests/support/CardImages.h"
#include "tests/support/MediaProbe.h"

namespace windowtest {
namespace {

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
  // AVI変換 makes one folder level, as the device tool does: the missing home is named,
  // and there is no folder to offer to open.
  EXPECT_EQ(m_messages[0].text, "出力フォルダー " + (home / "VarevOzi").string() +
                                    " を作成できません: " + home.string() + " がありません。");
  EXPECT_EQ(m_messages[0].style, wxOK);
  EXPECT_TRUE(Readable(m_messages[0].text)) << m_messages[0].text;
  EXPECT_EQ(m_messages[0].caption, "保存できなかった映像があります");
  EXPECT_FALSE(fs::exists(m_dir / "gone"));
  // Behind it the dialog has ended its job: nothing saved, nothing at work, no 中止.
  EXPECT_EQ(m_bars, (std::vector<int>{0, 1, 0, 100}));
  EXPECT_EQ(m_stopEnabled, false);
}

// The progress dialog names the recording in hand and counts "n / N". 中止 during a
// recording that would never end abandons it: its half-written file goes, the one
// after it is never started, and the completion message says what was saved, in
// kolvex-cli's words.
TEST_F(MainWindow, StopAbandonsTheRecordingInHandAndReportsWhatWasSaved) {
  const auto recording = [](const std::string& name, const char* end) {
    return testsupport::MediaRecording(0, name) + end;
  };
  // The second plays its frames again and again, as a card whose cluster chain loops.
  const std::string first = "E20300101_000000", endless = "E20300101_000100",
                    third = "E20300101_000200";
  fs::remove(m_card);
  testsupport::MakeCard(
      m_dir.Path(),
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
      const std::string shown =
          U8(progress->NameText()->GetLabel()) + " " + U8(progress->CountText()->GetLabel());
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
  EXPECT_EQ(text.rfind(
                "1 件の映像を保存しました（全 3 件）: " + out.u8string() + "\n " + first + "\n", 0),
            0u)
      << text;
  EXPECT_NE(text.find("中断しました: 1 件の映像は開始されませんでした。\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("次の映像を保存できませんでした。\n " + endless + ": "), std::string::npos)
      << text;
  EXPECT_EQ(text.find(third), std::string::npos) << text;
  EXPECT_NE(text.find("保存先「" + out.u8string() + "」"), std::string::npos) << text;
  EXPECT_EQ(m_messages[0].caption, "書き出しを中止しました");
  EXPECT_EQ(m_bars, (std::vector<int>{1, 3, 0, 3})) << "one of three saved";
  EXPECT_EQ(m_stopEnabled, false);
}

// The card pulled while a recording is being written: the caption says so, and behind
// the message the dialog shows what was saved, not a job at work.
TEST_F(MainWindow, CardPulledDuringTheExportIsSaidInTheCaption) {
  const auto recording = [](const std::string& name, const char* end) {
    return testsupport::MediaRecording(0, name) + end;
  };
  const std::string first = "E20300101_000000", endless = "E20300101_000100";
  fs::remove(m_card);
  testsupport::MakeCard(m_dir.Path(), recording(first, "") + recording(endless, "  end loop\n"),
                        m_card.filename().string());
  Open();
  ASSERT_TRUE(WaitForRows());
  using RC = RecordingCategory;
  ASSERT_EQ(List(RC::Event)->GetItemCount(), 2);
  for (long row = 0; row < 2; ++row) List(RC::Event)->CheckItem(row, true);

  // Once the endless recording's file is being written, the card goes.
  const fs::path out = DefaultOutputFolder();
  const fs::path away = m_dir / "pulled.img";
  bool pulled = false;
  wxTimer watch;
  watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (pulled) return;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(out, ec)) {
      if (entry.path().filename().string().find(endless) == std::string::npos) continue;
      fs::rename(m_card, away);
      pulled = true;
      return;
    }
  });
  watch.Start(20);
  m_answers = {wxNO};
  Click(1000);
  watch.Stop();
  ASSERT_TRUE(pulled) << "the endless recording was never written";
  ASSERT_EQ(m_messages.size(), 1u);
  EXPECT_EQ(m_messages[0].caption, "途中で終了した映像があります") << m_messages[0].text;
  EXPECT_NE(
      m_messages[0].text.find(
          "次の映像は保存できませんでした。読み込んだ分は途中までのファイルとして残しました。\n " +
          endless + ": "),
      std::string::npos)
      << m_messages[0].text;
  EXPECT_EQ(m_bars, (std::vector<int>{1, 2, 0, 3})) << "the first saved, the second not";
  EXPECT_EQ(m_stopEnabled, false);
}

// A folder too long for a message box's line is broken right after a separator, so the
// box, which would break it anywhere, never breaks a name.
TEST_F(MainWindow, LongFolderInTheMessageBreaksAfterASeparator) {
  ASSERT_TRUE(fs::exists(m_card)) << "the test card is built by the kolvex_testdata target";
#ifdef _WIN32
  GTEST_SKIP() << "the output folder is C:\\VarevOzi\\ on Windows, too short to break";
#endif
  const fs::path home = m_dir / "録画機の映像を保存するフォルダー" / "another_rather_long_name" /
                        "and_one_more_long_folder_name_here" / "home";
  fs::create_directories(home);
  m_homeEnv.Set(home.string());
  Open();
  ASSERT_TRUE(WaitForRows());
  List(RecordingCategory::Continuous)->CheckItem(0, true);
  m_answers = {wxNO};
  Click(1005);
  ASSERT_EQ(m_messages.size(), 1u);
  const Message& box = m_messages[0];
  EXPECT_EQ(box.text, SavedMessage(home / "VarevOzi"));
  EXPECT_EQ(box.caption, "QMX-RUV2 AVI一括保存");
  EXPECT_NE(box.shown, box.text) << "a folder that long is broken";
  // Every line break of the folder follows a separator, and no line but one holding a
  // single name is longer than a box shows whole.
  std::istringstream lines(box.shown);
  std::vector<std::string> parts;
  for (std::string line; std::getline(lines, line);) parts.push_back(line);
  ASSERT_GE(parts.size(), 3u) << box.shown;
  for (size_t i = 0; i + 2 < parts.size(); ++i) {
    EXPECT_EQ(parts[i].back(), '/') << "broken inside a name: " << box.shown;
  }
  for (const std::string& line : parts) {
    const bool oneName = line.find('/') == line.size() - 1 || line.find('/') == std::string::npos;
    EXPECT_TRUE(TextColumns(line) <= kMessageLineColumns || oneName) << line;
  }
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
  ExportRequest request{ListedByName(names), {}};
  request.settings.folder = m_home / "VarevOzi";
  AVIProgress progress(nullptr, lib, std::move(request), AVIProgress::Caption::DeviceTool, ask,
                       [](const fs::path&) {});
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

}  // namespace
}  // namespace windowtest
