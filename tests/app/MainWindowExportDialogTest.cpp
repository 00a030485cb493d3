// The real main window's "書き出し..." buttons and the export dialog under Xvfb (and
// Wine): the dialog opens from a column's button with that column's ticked rows, its
// choices are written as the progress dialog's job (MP4, joined drives, both cameras in
// one picture, read back by ffprobe and decoded by ffmpeg), they are kept from one run
// of the program to the next, and what stands in the way is said in the dialog before
// anything is written.

#include <algorithm>
#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/display.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "MainWindowFixture.h"
#include "app/ControlIds.h"
#include "app/ExportDialog.h"
#include "platform/Paths.h"
#include "tests/support/CardImages.h"
#include "tests/support/Files.h"
#include "tests/support/MediaProbe.h"

namespace windowtest {
namespace {

using RC = RecordingCategory;

constexpr const char* kTickFirst = "書き出す映像に、一覧でチェックを入れてください。";

int ExportButtonOf(RC category) {
  return ids::kExportDialogButtons[ids::ControlsOf(category).column];
}

template <typename Control>
Control* Find(wxWindow& dialog, int id) {
  auto* control = dynamic_cast<Control*>(dialog.FindWindow(id));
  EXPECT_NE(control, nullptr) << id;
  return control;
}

// As a click on a radio button or check box does: the value, then the event.
void Choose(ExportDialog& dialog, int radioId) {
  wxRadioButton* radio = Find<wxRadioButton>(dialog, radioId);
  radio->SetValue(true);
  wxCommandEvent event(wxEVT_RADIOBUTTON, radioId);
  event.SetEventObject(radio);
  event.SetInt(1);
  radio->GetEventHandler()->ProcessEvent(event);
}
void Tick(ExportDialog& dialog, int checkId, bool on) {
  wxCheckBox* box = Find<wxCheckBox>(dialog, checkId);
  box->SetValue(on);
  wxCommandEvent event(wxEVT_CHECKBOX, checkId);
  event.SetEventObject(box);
  event.SetInt(on);
  box->GetEventHandler()->ProcessEvent(event);
}
void Press(ExportDialog& dialog, int buttonId) {
  wxWindow* button = dialog.FindWindow(buttonId);
  ASSERT_NE(button, nullptr) << buttonId;
  wxCommandEvent event(wxEVT_BUTTON, buttonId);
  event.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(event);
}
void SetFolder(ExportDialog& dialog, const fs::path& folder) {
  Find<wxTextCtrl>(dialog, ids::kExportFolder)->SetValue(wxString::FromUTF8(folder.u8string()));
}
// EndModal was called (Windows keeps IsModal until the dialog's loop has returned).
bool Ended(const wxDialog& dialog) { return !dialog.IsModal() || dialog.GetReturnCode() != 0; }
bool Enabled(ExportDialog& dialog, int id) { return dialog.FindWindow(id)->IsEnabled(); }

// A label as one text: the lines Wrap broke it into joined again.
std::string Unwrapped(const wxStaticText* text) {
  std::string label = U8(text->GetLabel());
  label.erase(std::remove(label.begin(), label.end(), '\n'), label.end());
  return label;
}

std::vector<std::string> FolderNames(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().u8string());
  std::sort(names.begin(), names.end());
  return names;
}

// The window with its export dialog run modally as the program runs it, `m_steps` acting
// in the dialog's own modal loop once it shows (they end it, with 書き出す or キャンセル).
class ExportDialogWindow : public MainWindow {
 protected:
  void SetUp() override {
    MainWindow::SetUp();
    m_showDialog = [this](wxDialog& shown) {
      ++m_dialogsShown;
      auto* dialog = dynamic_cast<ExportDialog*>(&shown);
      shown.CallAfter([this, dialog, &shown] {
        if (dialog && m_steps) {
          m_steps(*dialog);
        }
        // Steps that failed midway leave it open: ended here, unless a timer ends it.
        // (Windows reports a dialog modal until its loop has returned: the return code
        // tells that it was ended.)
        if (!Ended(shown) && !m_leaveOpen) shown.EndModal(wxID_CANCEL);
      });
      return shown.ShowModal();
    };
  }

  // Ticks the rows of `category` and presses the column's 書き出し... button.
  void ExportRows(RC category, const std::vector<long>& rows) {
    for (long row : rows) List(category)->CheckItem(row, true);
    Click(ExportButtonOf(category));
  }

  // Saves the rows `rows` of `category` through the dialog into `folder` as AVI files,
  // each recording alone, and unticks them again.
  void SaveAsAvi(RC category, const std::vector<long>& rows, const fs::path& folder) {
    m_steps = [&](ExportDialog& dialog) {
      Choose(dialog, ids::kExportAvi);
      Tick(dialog, ids::kExportJoin, false);
      Tick(dialog, ids::kExportSkipSaved, false);
      SetFolder(dialog, folder);
      Press(dialog, wxID_OK);
    };
    m_messages.clear();
    m_answers = {wxNO};
    ExportRows(category, rows);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].text, SavedMessage(folder));
    List(category)->UntickAll();
  }

  // Uses `image` (a card of the test data) in place of the small card.
  void UseCard(const fs::path& image) {
    ASSERT_TRUE(fs::exists(image)) << image << " is built by the test data targets";
    fs::remove(m_card);
    fs::copy_file(image, m_card);
  }

  std::function<void(ExportDialog&)> m_steps;
  bool m_leaveOpen = false;  // the steps leave the dialog up; something else ends it
  int m_dialogsShown = 0;
};

// Each shown column has its button beside "AVI変換", at the place of the backup button
// the window never shows; it opens the dialog for that column's ticked rows only.
TEST_F(ExportDialogWindow, OpensFromEachColumnWithThatColumnsTickedRows) {
  ASSERT_TRUE(fs::exists(m_card)) << "the test card is built by the kolvex_testdata target";
  Open();
  ASSERT_TRUE(WaitForRows());
  for (const auto& c : ids::kCategories) {
    if (c.column < 0) continue;
    auto* button =
        dynamic_cast<wxButton*>(m_window->FindWindow(ids::kExportDialogButtons[c.column]));
    ASSERT_NE(button, nullptr) << c.column;
    EXPECT_TRUE(button->IsShown());
    EXPECT_EQ(U8(button->GetLabel()), "書き出し...");
    const wxRect avi = m_window->FindWindow(c.aviButton)->GetRect();
    EXPECT_NEAR(button->GetRect().x, avi.x + Dip(105), 1) << c.column;
    EXPECT_EQ(button->GetRect().y, avi.y) << c.column;
    EXPECT_NEAR(button->GetRect().width, Dip(100), 1) << c.column;
    EXPECT_NEAR(button->GetRect().height, Dip(25), 1) << c.column;
    EXPECT_FALSE(m_window->FindWindow(c.backupButton)->IsShown());
  }

  // Nothing ticked: a message, no dialog.
  Click(ExportButtonOf(RC::Continuous));
  ASSERT_EQ(m_messages.size(), 1u);
  EXPECT_EQ(m_messages[0].text, kTickFirst);
  EXPECT_EQ(m_messages[0].caption, "Kolvex");
  EXPECT_EQ(m_dialogsShown, 0);

  // A row ticked in another column is not this column's.
  List(RC::Event)->CheckItem(0, true);
  Click(ExportButtonOf(RC::Continuous));
  EXPECT_EQ(m_messages.size(), 2u);
  EXPECT_EQ(m_dialogsShown, 0);

  std::string summary, title, defaultFolder;
  m_steps = [&](ExportDialog& dialog) {
    summary = Unwrapped(dialog.SummaryLine());
    title = U8(dialog.GetTitle());
    defaultFolder = U8(Find<wxTextCtrl>(dialog, ids::kExportFolder)->GetValue());
    Press(dialog, wxID_CANCEL);
  };
  ExportRows(RC::Continuous, {0});
  EXPECT_EQ(m_dialogsShown, 1);
  EXPECT_EQ(title, "映像の書き出し");
  EXPECT_EQ(summary.rfind("映像 1 件、カードの一覧で ", 0), 0u) << summary;
  EXPECT_NE(summary.find("フォルダーのディスクの空き"), std::string::npos) << summary;
  EXPECT_TRUE(Readable(summary)) << summary;
  EXPECT_EQ(defaultFolder, DefaultOutputFolder().u8string()) << "the device tool's folder at first";
  // Cancelled: nothing written, no progress, no message.
  EXPECT_EQ(m_messages.size(), 2u);
#ifndef _WIN32
  EXPECT_FALSE(fs::exists(DefaultOutputFolder()));  // in this test's own home
#endif
}

// Every text of the dialog fits its control and every control its box, at whatever
// scale the display has (ctest runs the window tests at 200 % too; Wine at 144 and 192
// dpi through scripts/wine-window-check's prefixes), and the dialog lies on the screen.
// With KOLVEX_SHOW_EXPORT_DIALOG=SECONDS the dialog stays up that long, for a screenshot.
TEST_F(ExportDialogWindow, TextsFitAndTheDialogLiesOnTheScreen) {
  Open();
  ASSERT_TRUE(WaitForRows());
  int shown = 0;
  wxTimer closer;
  m_steps = [&](ExportDialog& dialog) {
    const wxRect screen = wxDisplay(&dialog).GetClientArea();
    EXPECT_TRUE(screen.Contains(dialog.GetScreenRect()))
        << dialog.GetScreenRect().width << "x" << dialog.GetScreenRect().height;
    std::function<void(wxWindow&)> check = [&](wxWindow& parent) {
      const wxRect inside(wxPoint(0, 0), parent.GetClientSize());
      for (wxWindow* child : parent.GetChildren()) {
        if (child->IsTopLevel() || !child->IsShown()) continue;
        EXPECT_TRUE(inside.Contains(child->GetRect()))
            << child->GetId() << " " << U8(child->GetLabel()) << " outside its parent";
        const bool wrapped =
            child->GetId() == ids::kExportSummary || child->GetId() == ids::kExportProblem;
        if (!wrapped && !dynamic_cast<wxTextCtrl*>(child)) {
          EXPECT_GE(child->GetSize().x, child->GetBestSize().x)
              << U8(child->GetLabel()) << " is cut";
        }
        EXPECT_TRUE(Readable(U8(child->GetLabel()))) << U8(child->GetLabel());
        check(*child);
      }
    };
    check(dialog);
    ++shown;
    const char* seconds = std::getenv("KOLVEX_SHOW_EXPORT_DIALOG");
    if (!seconds) {
      Press(dialog, wxID_CANCEL);
      return;
    }
    Choose(dialog, ids::kExportMp4);
    Choose(dialog, ids::kExportCorner);
    m_leaveOpen = true;
    closer.Bind(wxEVT_TIMER, [&dialog](wxTimerEvent&) { Press(dialog, wxID_CANCEL); });
    closer.StartOnce(1000 * std::atoi(seconds));
  };
  ExportRows(RC::Continuous, {0});
  EXPECT_EQ(shown, 1);
}

// Choices that do not go together are disabled as soon as another choice rules them out.
TEST_F(ExportDialogWindow, ChoicesThatDoNotGoTogetherAreDisabled) {
  Open();
  ASSERT_TRUE(WaitForRows());
  std::vector<std::string> problems;
  m_steps = [&](ExportDialog& dialog) {
    Choose(dialog, ids::kExportAvi);
    Tick(dialog, ids::kExportJoin, false);
    for (int id : {ids::kExportSeparate, ids::kExportCorner, ids::kExportSideBySide,
                   ids::kExportTimeText, ids::kExportFullSize}) {
      EXPECT_FALSE(Enabled(dialog, id)) << "AVI: " << id;
    }
    EXPECT_TRUE(Enabled(dialog, ids::kExportSkipSaved));
    Choose(dialog, ids::kExportMp4);
    EXPECT_TRUE(Enabled(dialog, ids::kExportCorner));
    EXPECT_FALSE(Enabled(dialog, ids::kExportTimeText))
        << "separate files have no picture to draw on";
    EXPECT_FALSE(Enabled(dialog, ids::kExportFullSize));
    Choose(dialog, ids::kExportCorner);
    EXPECT_TRUE(Enabled(dialog, ids::kExportTimeText));
    EXPECT_TRUE(Enabled(dialog, ids::kExportFullSize));
    Tick(dialog, ids::kExportJoin, true);
    EXPECT_TRUE(Enabled(dialog, ids::kExportSkipSaved)) << "a joined file counts as saved too";
    problems.push_back(U8(dialog.ProblemLine()->GetLabel()));
    // Escape cancels.
    wxKeyEvent escape(wxEVT_CHAR_HOOK);
    escape.m_keyCode = WXK_ESCAPE;
    escape.SetEventObject(&dialog);
    dialog.ProcessWindowEvent(escape);
    EXPECT_TRUE(Ended(dialog)) << "Escape ends the dialog";
    EXPECT_EQ(dialog.GetReturnCode(), wxID_CANCEL);
  };
  ExportRows(RC::Continuous, {0});
  EXPECT_EQ(problems, std::vector<std::string>{""});
  EXPECT_TRUE(m_messages.empty()) << "Escape exports nothing";
}

// With saved recordings left out, the summary counts what will be written, and says
// before 書き出す when that is nothing; the room asked for is that of the rest.
TEST_F(ExportDialogWindow, SummaryCountsOnlyWhatSkippingSavedLeaves) {
  Open();
  ASSERT_TRUE(WaitForRows());
  ASSERT_EQ(List(RC::Event)->GetItemCount(), 2);
  const fs::path saved = m_dir / "saved";
  const auto firstLine = [](const std::string& summary) {
    return summary.substr(0, summary.find("。") + std::string("。").size());
  };
  SaveAsAvi(RC::Event, {0}, saved);
  std::vector<std::string> summaries;  // as one text each, at each step
  m_steps = [&](ExportDialog& dialog) {
    Choose(dialog, ids::kExportAvi);
    Tick(dialog, ids::kExportJoin, false);
    SetFolder(dialog, saved);
    Tick(dialog, ids::kExportSkipSaved, true);
    summaries.push_back(Unwrapped(dialog.SummaryLine()));
    Tick(dialog, ids::kExportSkipSaved, false);
    summaries.push_back(Unwrapped(dialog.SummaryLine()));
    // MP4 files of neither are there.
    Tick(dialog, ids::kExportSkipSaved, true);
    Choose(dialog, ids::kExportMp4);
    summaries.push_back(Unwrapped(dialog.SummaryLine()));
    // Joining still passes over a recording saved in files of its own.
    Choose(dialog, ids::kExportAvi);
    Tick(dialog, ids::kExportJoin, true);
    summaries.push_back(Unwrapped(dialog.SummaryLine()));
  };
  ExportRows(RC::Event, {0, 1});
  ASSERT_EQ(summaries.size(), 4u);
  for (size_t i : {0u, 3u}) {
    EXPECT_EQ(summaries[i].rfind("映像 1 件、カードの一覧で", 0), 0u) << i << ": " << summaries[i];
    EXPECT_NE(firstLine(summaries[i]).find("（保存済みの 1 件は書き出しません）。"),
              std::string::npos)
        << i << ": " << summaries[i];
  }
  for (size_t i : {1u, 2u}) {
    EXPECT_EQ(summaries[i].rfind("映像 2 件、カードの一覧で", 0), 0u) << i << ": " << summaries[i];
    EXPECT_EQ(summaries[i].find("保存済み"), std::string::npos) << i << ": " << summaries[i];
  }

  // Both saved: the summary says so while the dialog is still open.
  List(RC::Event)->UntickAll();
  SaveAsAvi(RC::Event, {1}, saved);
  summaries.clear();
  m_steps = [&](ExportDialog& dialog) {
    Choose(dialog, ids::kExportAvi);
    Tick(dialog, ids::kExportJoin, false);
    SetFolder(dialog, saved);
    Tick(dialog, ids::kExportSkipSaved, true);
    summaries.push_back(Unwrapped(dialog.SummaryLine()));
  };
  ExportRows(RC::Event, {0, 1});
  ASSERT_EQ(summaries.size(), 1u);
  // (Wrapped at its blank, the line loses the blank on Windows.)
  EXPECT_EQ(
      summaries[0].rfind("チェックを入れた映像 2 件は、すべてこのフォルダーに保存済みです:", 0), 0u)
      << summaries[0];
  EXPECT_NE(firstLine(summaries[0]).find("書き出すものはありません。"), std::string::npos)
      << summaries[0];
}

// The summary is made again at each change in the dialog, but the card is asked for each
// ticked recording's file information once while the dialog is open, and once more by the
// export, whose saved rule and conversion share that answer; only the recording not saved
// yet is started. Counted through the stand-in library's call log.
TEST_F(ExportDialogWindow, CardIsAskedOnceForEachRecordingWhileTheDialogIsOpen) {
  Open();
  ASSERT_TRUE(WaitForRows());
  ASSERT_EQ(List(RC::Event)->GetItemCount(), 2);
  const fs::path saved = m_dir / "saved";
  SaveAsAvi(RC::Event, {0}, saved);
  ASSERT_EQ(FolderNames(saved).size(), 2u);

  const fs::path log = m_dir / "calls.log";
  ScopedEnv logEnv{"RUVLIB_CALL_LOG", log.string()};
  m_steps = [&](ExportDialog& dialog) {
    SetFolder(dialog, saved);
    Tick(dialog, ids::kExportSkipSaved, true);
    Choose(dialog, ids::kExportMp4);
    Choose(dialog, ids::kExportAvi);
    Tick(dialog, ids::kExportJoin, true);
    Tick(dialog, ids::kExportJoin, false);
    Press(dialog, wxID_OK);
  };
  m_messages.clear();
  m_answers = {wxNO};
  ExportRows(RC::Event, {0, 1});
  ASSERT_EQ(m_messages.size(), 1u);
  EXPECT_EQ(m_messages[0].text, SavedMessage(saved));
  EXPECT_EQ(FolderNames(saved).size(), 4u);
  int infoAsked = 0, started = 0;
  for (const auto& [call, count] : testsupport::ReadCallLog(log)) {
    if (call.rfind("RUV_Get_File_Info ", 0) == 0) {
      ++infoAsked;
      EXPECT_EQ(count, 2) << call;
    } else {
      EXPECT_EQ(call.rfind("RUV_PB_Start ", 0), 0u) << call;
      started += count;
    }
  }
  EXPECT_EQ(infoAsked, 2) << "both recordings";
  EXPECT_EQ(started, 1);
}

// Joining says what it makes: a file per camera, or with both cameras in one picture
// one file.
TEST_F(ExportDialogWindow, JoinLabelFitsWhereTheCamerasGo) {
  Open();
  ASSERT_TRUE(WaitForRows());
  std::vector<std::string> labels;
  m_steps = [&](ExportDialog& dialog) {
    for (int format : {ids::kExportAvi, ids::kExportMp4}) {
      Choose(dialog, format);
      for (int cameras : {ids::kExportSeparate, ids::kExportCorner, ids::kExportSideBySide}) {
        Choose(dialog, cameras);
        labels.push_back(U8(Find<wxCheckBox>(dialog, ids::kExportJoin)->GetLabel()));
      }
    }
  };
  ExportRows(RC::Continuous, {0});
  const std::string perCamera = "続けて撮られた映像をつないで、カメラごとに 1 つのファイルにする";
  const std::string onePicture = "続けて撮られた映像をつないで、1 つのファイルにする";
  // AVI keeps a file per camera whatever the disabled camera choice says.
  EXPECT_EQ(labels, (std::vector<std::string>{perCamera, perCamera, perCamera, perCamera,
                                              onePicture, onePicture}));
}

// 参照... opens the picker at the folder typed, or at its nearest existing parent while
// it is still to be made; the folder picked is then the one typed.
TEST_F(ExportDialogWindow, FolderPickerOpensAtTheFolderTyped) {
  Open();
  ASSERT_TRUE(WaitForRows());
  const fs::path existing = m_dir / "出力";
  fs::create_directories(existing);
  const fs::path picked = m_dir / "picked";
  std::vector<std::string> folders;
  m_steps = [&](ExportDialog& dialog) {
    SetFolder(dialog, existing);
    Press(dialog, ids::kExportBrowse);
    SetFolder(dialog, existing / "まだない" / "下");
    Press(dialog, ids::kExportBrowse);
    SetFolder(dialog, "relative");
    m_picked = picked;
    Press(dialog, ids::kExportBrowse);
    folders.push_back(U8(Find<wxTextCtrl>(dialog, ids::kExportFolder)->GetValue()));
  };
  ExportRows(RC::Continuous, {0});
  EXPECT_EQ(m_pickerStarts, (std::vector<fs::path>{existing, existing, fs::path()}));
  EXPECT_EQ(folders, std::vector<std::string>{picked.u8string()});
}

// The demo card's drive, MP4 and joined through the dialog: one MP4 per camera for the
// three recordings that follow each other, one pair for the one alone, all decoded.
TEST_F(ExportDialogWindow, Mp4JoinedDemoDriveThroughTheProgressDialog) {
  UseCard(fs::path(KOLVEX_TESTDATA_DIR) / "demo-card.img");
  Open();
  ASSERT_TRUE(WaitForRows());
  ASSERT_EQ(List(RC::Continuous)->GetItemCount(), 4);
  const fs::path out = m_dir / "書き出し" / "drive";
  m_steps = [&](ExportDialog& dialog) {
    Choose(dialog, ids::kExportMp4);
    Choose(dialog, ids::kExportSeparate);
    Tick(dialog, ids::kExportJoin, true);
    SetFolder(dialog, out);
    // Enter in the folder's field exports.
    Find<wxTextCtrl>(dialog, ids::kExportFolder)->SetFocus();
    wxKeyEvent enter(wxEVT_CHAR_HOOK);
    enter.m_keyCode = WXK_RETURN;
    enter.SetEventObject(&dialog);
    dialog.ProcessWindowEvent(enter);
  };
  m_answers = {wxYES};
  ExportRows(RC::Continuous, {0, 1, 2, 3});
  const std::string drive = "R20261215_080000-R20261215_080200";
  EXPECT_EQ(FolderNames(out),
            (std::vector<std::string>{drive + "_F.mp4", drive + "_R.mp4", "R20261216_171000_F.mp4",
                                      "R20261216_171000_R.mp4"}));
  ASSERT_EQ(m_messages.size(), 1u);
  EXPECT_EQ(m_messages[0].text, SavedMessage(out)) << "the folder actually used";
  EXPECT_EQ(m_messages[0].caption, "映像を書き出しました")
      << "the device tool's caption is AVI変換's";
  EXPECT_EQ(m_opened, std::vector<fs::path>{out});
  ASSERT_EQ(m_bars.size(), 4u);
  EXPECT_EQ(m_bars[0], m_bars[1]) << "the total bar at its end";

  const struct {
    std::string file;
    const char* codec;
    int width, height;
    long frames;
  } expected[] = {{drive + "_F.mp4", "h264", 1280, 720, 165 * 30},
                  {drive + "_R.mp4", "h264", 640, 480, 165 * 15},
                  {"R20261216_171000_F.mp4", "h264", 1280, 720, 10 * 30}};
  for (const auto& e : expected) {
    const testsupport::ProbedFile probed = testsupport::ProbeFile(out / e.file);
    ASSERT_FALSE(probed.streams.empty()) << e.file;
    EXPECT_EQ(probed.streams[0].codecName, e.codec) << e.file;
    EXPECT_EQ(probed.streams[0].width, e.width) << e.file;
    EXPECT_EQ(probed.streams[0].height, e.height) << e.file;
    EXPECT_EQ(probed.streams[0].frames, e.frames) << e.file;
  }
  EXPECT_EQ(testsupport::DecodeErrors(out / "R20261216_171000_R.mp4"), "");
  EXPECT_EQ(testsupport::DecodedVideoFrames(out / "R20261216_171000_R.mp4"), 10 * 15);
}

// Both cameras in one picture, the rear in a corner, over a drive of two recordings that
// follow each other: one joined MP4 of the front's size, every frame decoded.
TEST_F(ExportDialogWindow, CombinedPictureOfAJoinedDrive) {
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
  const fs::path out = m_dir / "picture";
  m_steps = [&](ExportDialog& dialog) {
    Choose(dialog, ids::kExportMp4);
    Choose(dialog, ids::kExportCorner);
    Tick(dialog, ids::kExportTimeText, true);
    Tick(dialog, ids::kExportJoin, true);
    SetFolder(dialog, out);
    Press(dialog, wxID_OK);
  };
  m_answers = {wxNO};
  ExportRows(RC::Continuous, {0, 1});
  const std::string file = "R20300101_000000-R20300101_000002.mp4";
  EXPECT_EQ(FolderNames(out), std::vector<std::string>{file});
  ASSERT_EQ(m_messages.size(), 1u);
  EXPECT_EQ(m_messages[0].text, SavedMessage(out));
  EXPECT_TRUE(m_opened.empty());
  const testsupport::ProbedFile probed = testsupport::ProbeFile(out / file);
  ASSERT_FALSE(probed.streams.empty());
  EXPECT_EQ(probed.streams[0].codecName, "h264");
  EXPECT_EQ(probed.streams[0].width, 320);
  EXPECT_EQ(probed.streams[0].height, 240);
  EXPECT_EQ(testsupport::DecodeErrors(out / file), "");
  EXPECT_EQ(testsupport::DecodedVideoFrames(out / file), 2 * 2 * 15)
      << "both recordings' front frames";
}

// The choices are kept when the program ends and offered again at the next start.
TEST_F(ExportDialogWindow, ChoicesSurviveClosingAndReopeningTheProgram) {
  Open();
  ASSERT_TRUE(WaitForRows());
  const fs::path out = m_dir / "kept";
  m_steps = [&](ExportDialog& dialog) {
    Choose(dialog, ids::kExportMp4);
    Choose(dialog, ids::kExportSideBySide);
    Tick(dialog, ids::kExportTimeText, false);
    Tick(dialog, ids::kExportFullSize, true);
    Tick(dialog, ids::kExportJoin, false);
    Tick(dialog, ids::kExportSkipSaved, true);
    SetFolder(dialog, out);
    Press(dialog, wxID_OK);
  };
  m_answers = {wxNO};
  ExportRows(RC::Continuous, {0});
  EXPECT_EQ(FolderNames(out), std::vector<std::string>{"R20261215_102000.mp4"});
  ASSERT_TRUE(fs::exists(m_choiceFile));

  m_window->ShutdownWorkers();
  m_window->Destroy();
  m_window = nullptr;
  WxTestEnvironment::Pump(20ms);
  Open();
  ASSERT_TRUE(WaitForRows());
  ExportSettings offered;
  m_steps = [&](ExportDialog& dialog) {
    offered = dialog.Settings();
    Press(dialog, wxID_CANCEL);
  };
  ExportRows(RC::Continuous, {0});
  EXPECT_EQ(offered.format, ExportFormat::CombinedMp4);
  EXPECT_EQ(offered.combined.layout, PictureLayout::Side);
  EXPECT_FALSE(offered.combined.timeText);
  EXPECT_TRUE(offered.combined.fullSize);
  EXPECT_FALSE(offered.join);
  EXPECT_TRUE(offered.skipSaved);
  EXPECT_EQ(offered.folder, out);

  // Exported again with skipping on: everything ticked is saved there already.
  m_steps = [&](ExportDialog& dialog) { Press(dialog, wxID_OK); };
  const size_t before = m_messages.size();
  Click(ExportButtonOf(RC::Continuous));
  ASSERT_EQ(m_messages.size(), before + 1);
  EXPECT_EQ(m_messages.back().text,
            "チェックを入れた映像は、すべてフォルダー " + out.u8string() + " に保存済みです。");
}

// A folder that cannot be made and a disk too small are said in the dialog, which stays
// open, and nothing is written.
TEST_F(ExportDialogWindow, FolderThatCannotBeMadeAndDiskTooSmallAreSaidBeforeWriting) {
  m_freeSpace = [this](const fs::path& folder) -> std::optional<uint64_t> {
    if (folder.filename() == "small-disk") return 1024;  // 1 KB: too little
    return FreeSpaceOf(folder);
  };
  Open();
  ASSERT_TRUE(WaitForRows());
  const fs::path file = m_dir.Write("a-file", "not a folder");
  const fs::path blocked = file / "out";
  const fs::path small = m_dir / "small-disk";
  struct Seen {
    std::string problem, summary;
    bool stillOpen;
  };
  std::vector<Seen> seen;
  m_steps = [&](ExportDialog& dialog) {
    Choose(dialog, ids::kExportAvi);
    for (const fs::path& folder : {blocked, small}) {
      SetFolder(dialog, folder);
      Press(dialog, wxID_OK);
      seen.push_back(
          {Unwrapped(dialog.ProblemLine()), Unwrapped(dialog.SummaryLine()), !Ended(dialog)});
    }
    Press(dialog, wxID_CANCEL);
  };
  ExportRows(RC::Continuous, {0});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NE(seen[0].problem.find(file.u8string()), std::string::npos) << seen[0].problem;
  EXPECT_NE(seen[0].problem.find("ファイル"), std::string::npos) << seen[0].problem;
  EXPECT_TRUE(seen[0].stillOpen);
  EXPECT_NE(seen[1].summary.find("フォルダーのディスクの空きは 1 KB しかなく、足りません。"),
            std::string::npos)
      << seen[1].summary;
  EXPECT_EQ(seen[1].problem.rfind("映像は ", 0), 0u) << seen[1].problem;
  EXPECT_NE(seen[1].problem.find("しかありません。"), std::string::npos) << seen[1].problem;
  EXPECT_TRUE(seen[1].stillOpen);
  for (const Seen& s : seen) EXPECT_TRUE(Readable(s.problem)) << s.problem;
  EXPECT_FALSE(fs::exists(small)) << "not even the folder";
  EXPECT_TRUE(m_messages.empty()) << "no export ran";
}

// "AVI変換" writes what it always wrote; the dialog's AVI writes the same bytes.
TEST_F(ExportDialogWindow, AviThroughTheDialogWritesTheSameBytesAsAviButton) {
  Open();
  ASSERT_TRUE(WaitForRows());
  List(RC::Continuous)->CheckItem(0, true);
  m_answers = {wxNO, wxNO};
  Click(ids::ControlsOf(RC::Continuous).aviButton);
  const fs::path out = m_dir / "avi";
  m_steps = [&](ExportDialog& dialog) {
    Choose(dialog, ids::kExportAvi);
    Tick(dialog, ids::kExportJoin, false);
    Tick(dialog, ids::kExportSkipSaved, false);
    SetFolder(dialog, out);
    Press(dialog, wxID_OK);
  };
  Click(ExportButtonOf(RC::Continuous));
  ASSERT_EQ(m_messages.size(), 2u);
  EXPECT_EQ(m_messages[0].text, SavedMessage(DefaultOutputFolder()));
  EXPECT_EQ(m_messages[1].text, SavedMessage(out));
  for (const char* file : {"R20261215_102000_F.avi", "R20261215_102000_R.avi"}) {
    const std::string written = testsupport::ReadText(out / file);
    EXPECT_FALSE(written.empty()) << file;
    EXPECT_TRUE(written == testsupport::ReadText(DefaultOutputFolder() / file)) << file;
  }
  ExpectPlayableAvi(out / "R20261215_102000_F.avi", {320, 240, 2 * 15});
}

}  // namespace
}  // namespace windowtest
