// The real main window under Xvfb started without a working device library: what it
// tells the user, how it waits, and how it binds the library once one is put in place.

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

#include <wx/arrstr.h>
#include <wx/stattext.h>

#include "MainWindowFixture.h"
#include "platform/DynamicLibrary.h"
#include "tests/support/Files.h"

namespace windowtest {
namespace {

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
    seams.messageBox = [this](const wxString& text, const wxString& caption, long style,
                              wxWindow* parent) {
      m_messages.push_back({U8(text), U8(caption), style});
      // What stands behind the box: the window, up and telling the state already.
      m_windowBehindTheBox = m_window != nullptr && parent == m_window &&
                             m_window->IsShownOnScreen() &&
                             m_window->LibraryStateLine()->IsShownOnScreen() &&
                             !m_window->LibraryStateLine()->GetLabel().empty();
      return wxOK;
    };
    m_window = new CKolvexDlg(nullptr, folder.string(), seams);
    m_window->Show();
    if (!m_window->WaitingForLibrary()) return false;
    // The box comes from the window's event loop, once the window is up.
    EXPECT_TRUE(WxTestEnvironment::PumpUntil([&] { return !m_messages.empty(); }, 10s));
    return true;
  }
  bool m_windowBehindTheBox = false;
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
    EXPECT_EQ(U8(m_window->GetTitle()),
              "Kolvex - 録画機メーカーの " + kLibraryFile + " を待っています")
        << moment;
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
      EXPECT_FALSE(m_window->StatusOf(c)->IsShown())
          << moment << ": a status line stands for a missing card";
      EXPECT_EQ(List(c)->GetItemCount(), 0) << moment;
    }
    EXPECT_EQ(m_window->LoadsShown(), 0u) << moment;
  }

  // Puts the stand-in in the folder as a user copies a file in, then waits until the
  // window has bound it and listed the card, as it does with the library there at start.
  void CopyInTheStandInAndExpectTheCard(const std::string& moment) {
    // Windows refuses to remove a library file while the retry has it loaded.
    ASSERT_TRUE(WxTestEnvironment::PumpUntil(
        [&] {
          std::error_code error;
          fs::remove(m_dir / kLibraryFile, error);
          return !error;
        },
        10s));
    fs::copy_file(kStandIn, m_dir / kLibraryFile);
    ASSERT_TRUE(WxTestEnvironment::PumpUntil([&] { return m_window->LoadsShown() > 0; }, 30s))
        << moment << ": the library put in place was not taken up; state: " << StateLine();
    EXPECT_FALSE(m_window->WaitingForLibrary()) << moment;
    EXPECT_FALSE(m_window->LibraryStateLine()->IsShown()) << moment;
    EXPECT_EQ(U8(m_window->GetTitle()).rfind("Kolvex [", 0), 0u)
        << moment << ": " << U8(m_window->GetTitle());
    EXPECT_TRUE(m_window->StatusOf(RecordingCategory::Event)->IsShown()) << moment;
    EXPECT_NE(Status(RecordingCategory::Event), kZeroStatus) << moment;
    size_t rows = 0;
    for (RecordingCategory c : {RecordingCategory::Event, RecordingCategory::Continuous})
      rows += List(c)->Rows().size();
    EXPECT_GT(rows, 0u) << moment;
  }
};

TEST_F(MissingLibrary, SaysWhereToPutItThenBindsItOnceCopiedIn) {
  ASSERT_TRUE(fs::exists(m_card)) << "the test card is built by the kolvex_testdata target";
  if (!StartWithLibraryIn(m_dir.Path()))
    GTEST_SKIP() << "a device library is reachable through the system search";
  ASSERT_EQ(m_messages.size(), 1u);
  const Message box = m_messages[0];
  EXPECT_EQ(box.caption, "Kolvex");
  EXPECT_TRUE(m_windowBehindTheBox)
      << "the box came before the window was up: closing it would leave nothing on the screen";
  // One plain Japanese sentence: the maker's library, the folder, that Kolvex finds it there.
  EXPECT_EQ(box.text, "録画機メーカーのデバイスライブラリ " + kLibraryFile + " が見つかりません。" +
                          kLibraryFile + " を" + Folder() +
                          " に置いてください。Kolvex はそこで見つけます。");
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
  ASSERT_TRUE(
      WxTestEnvironment::PumpUntil([&] { return U8(m_window->GetTitle()) == "Kolvex"; }, 20s));
  EXPECT_EQ(Status(RecordingCategory::Event), kZeroStatus);
  const uint64_t shown = m_window->LoadsShown();
  fs::rename(away, m_card);
  EXPECT_TRUE(WxTestEnvironment::PumpUntil([&] { return m_window->LoadsShown() > shown; }, 20s));
}

// The start-up's real box stands centred on the window in its place, not where the
// window stood before it was laid out.
TEST_F(MissingLibrary, StartUpBoxStandsCentredOnTheWindow) {
  if (!NativeBoxWatch::CanWatch()) GTEST_SKIP() << "xdotool reads where the box stands";
  NativeBoxWatch watch("Kolvex");
  m_window = new CKolvexDlg(nullptr, m_dir.Path().string(), WindowSeams());
  m_window->Show();
  if (!m_window->WaitingForLibrary())
    GTEST_SKIP() << "a device library is reachable through the system search";
  ASSERT_TRUE(WxTestEnvironment::PumpUntil([&] { return watch.Place().has_value(); }, 30s))
      << "no box captioned Kolvex was seen";
  WxTestEnvironment::Pump(500ms);  // the Enter lands
  ExpectCentredOn(*watch.Place(), m_window->GetScreenRect(), Dip(16));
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
       [](const fs::path& file) {
         testsupport::WriteText(file, "MZ not really a library\n" + std::string(4096, ' '));
       },
       "を読み込めません: "},  // then the loader's own words
      {"a library without RUV_Delete",
       [&](const fs::path& file) { fs::copy_file(fixtures / "no-delete" / kLibraryFile, file); },
       "にはエントリーポイント RUV_Delete "
       "がないため、録画機メーカーのデバイスライブラリではありません。"},
      {"a library whose RUV_Create gives no handle",
       [&](const fs::path& file) { fs::copy_file(fixtures / "create-fails" / kLibraryFile, file); },
       "は使えません。デバイスハンドルを返しませんでした。"},
#ifndef _WIN32
      {"a library of the other word size",
       [](const fs::path& file) {
         testsupport::WriteText(file, std::string("\x7F"
                                                  "ELF\x01\x01\x01",
                                                  7) +
                                          std::string(4096, '\0'));
       },
       "は 32 ビットのライブラリのため、この 64 ビットの Kolvex では読み込めません。"
       "録画機メーカーの 64 ビットの " +
           kLibraryFile + " が必要です。"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_messages.clear();
    fs::remove(m_dir / kLibraryFile);
    c.make(m_dir / kLibraryFile);
    if (!StartWithLibraryIn(m_dir.Path()))
      GTEST_SKIP() << "a device library is reachable through the system search";
    ASSERT_EQ(m_messages.size(), 1u);
    const Message box = m_messages[0];
    EXPECT_EQ(box.caption, "Kolvex");
    EXPECT_TRUE(m_windowBehindTheBox);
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
}  // namespace windowtest
