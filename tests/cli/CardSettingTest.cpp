// The stand-in library finds its card through RUVLib.card beside it when RUVLIB_CARD is
// not set, as in the Windows demo, whose elevated programs start with a fresh
// environment. kolvex-cli and the library are copied into a folder with Japanese
// characters in its name, and the file is written as a batch file or an editor would.

#include <algorithm>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/CardImages.h"
#include "tests/support/Files.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

constexpr const char* kRecording = "E20261215_101500";
// kolvex-cli's own "no card" line, in English or in Japanese.
constexpr const char* kNoCardTexts[] = {"The SD card cannot be recognized.",
                                        "SDカードを認識できません。"};

class CardSetting : public testing::Test {
 protected:
  // kolvex-cli and the stand-in library, side by side in a folder of their own.
  fs::path InstallPrograms(const std::string& folderName) {
    const fs::path run = m_dir / fs::u8path(folderName);
    fs::create_directories(run);
    const fs::path cli(KOLVEX_CLI);
    fs::copy_file(cli, run / cli.filename());
    const std::string library = fs::path(KOLVEX_RUVLIB).filename().u8string();
    fs::copy_file(KOLVEX_RUVLIB, run / fs::u8path(library));
    return run / cli.filename();
  }

  fs::path CardIn(const fs::path& folder) {
    fs::create_directories(folder);
    fs::copy_file(m_card, folder / "card.img");
    return folder / "card.img";
  }

  static ProcessResult List(const fs::path& cli) { return RunProcess({cli.u8string(), "list"}); }

  TempDir m_dir;
  fs::path m_card = MakeCard(m_dir.Path(), std::string("recording 0 ") + kRecording +
                                               "\n  frame ch=0 kind=1 flag=1 data=0000000167F0\n");
  // The setting file serves only where the environment names no card.
  ScopedEnv m_noCardVariable{"RUVLIB_CARD", std::nullopt};
};

TEST_F(CardSetting, NamesTheCardInUtf8OrRelativeToTheLibrary) {
  const struct {
    const char* title;
    const char* folder;  // where the programs run, UTF-8
    bool cardBeside;     // the card lies beside the library, named by its file name
    const char* before;  // bytes before the path
    const char* after;   // bytes after it
  } cases[] = {
      {"relative name, as the demo's batch file writes it", "山田 デモ/run1", true, "", "\r\n"},
      {"relative name without a line end", "山田 デモ/run2", true, "", ""},
      {"absolute UTF-8 path with a byte order mark", "山田 デモ/run3", false, "\xEF\xBB\xBF",
       "\r\n"},
      {"absolute UTF-8 path, trailing spaces", "山田 デモ/run4", false, "", "  \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const fs::path cli = InstallPrograms(c.folder);
    const fs::path card =
        c.cardBeside ? CardIn(cli.parent_path()) : CardIn(m_dir / fs::u8path("山田 デモ/カード"));
    const std::string path = c.cardBeside ? std::string("card.img") : card.u8string();
    WriteText(cli.parent_path() / "RUVLib.card", c.before + path + c.after);
    const ProcessResult r = List(cli);
    EXPECT_EQ(r.exitCode, 0) << r.AllOutput();
    EXPECT_NE(r.out.find(kRecording), std::string::npos) << r.AllOutput();
    fs::remove(card);
  }
}

// A console writes the path in its own code page, which is not UTF-8: the library
// reads it in the system's ANSI code page and never fails on it. Where the ANSI code
// page is not Shift-JIS, the card cannot be found, and the program says so.
TEST_F(CardSetting, PathThatIsNoUtf8NeverBreaksTheLibrary) {
  const fs::path cli = InstallPrograms("山田 デモ/run");
  // "山田" in Shift-JIS: 8E 52 93 63.
  const std::string shiftJisFolder = "\x8E\x52\x93\x63";
  const fs::path cardFolder = m_dir / "cards";
#ifdef _WIN32
  const fs::path card = CardIn(m_dir / fs::u8path("cards/山田"));
#else
  const fs::path card = CardIn(cardFolder / shiftJisFolder);  // file names are bytes here
#endif
  WriteText(cli.parent_path() / "RUVLib.card",
            cardFolder.u8string() + "/" + shiftJisFolder + "/card.img\r\n");
  const ProcessResult r = List(cli);
  const bool listed = r.exitCode == 0 && r.out.find(kRecording) != std::string::npos;
  [[maybe_unused]] const bool noCard =
      r.exitCode == 3 &&
      std::any_of(std::begin(kNoCardTexts), std::end(kNoCardTexts),
                  [&](const char* text) { return r.err.find(text) != std::string::npos; });
#ifdef _WIN32
  EXPECT_TRUE(listed || noCard) << r.exitCode << "\n" << r.AllOutput();
#else
  EXPECT_TRUE(listed) << r.exitCode << "\n" << r.AllOutput();
#endif
  EXPECT_FALSE(card.empty());
}

}  // namespace
