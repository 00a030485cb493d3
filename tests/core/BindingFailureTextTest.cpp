// The sentence the window and kolvex-cli give when the device library cannot be bound,
// for failures made by the real binding: a folder without the library, a file built for
// the other word size, libraries without an entry point or without a device handle, and
// a file the loader refuses. Each names the file and its folder in the system's own
// separators and says what is wrong; the Japanese comes from the built catalog.

#include "core/BindingFailureText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "device/RuvBinding.h"
#include "i18n/Translate.h"
#include "platform/DynamicLibrary.h"
#include "platform/InstallLayout.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using testing::HasSubstr;

namespace {

const std::string kFile = NativeLibraryFileName("RUVLib.dll");

// The folder as the sentence shows it: whole (Windows adds the drive) and in the system's
// separators.
std::string Shown(const fs::path& folder) {
  return fs::absolute(folder).make_preferred().u8string();
}

// The first bytes of a library file built for the word size this program is not.
std::string OtherWordSizeLibrary() {
#ifdef _WIN32
  // "MZ", e_lfanew at 0x3C, then "PE\0\0" and the machine: x86-64 for a 32-bit program.
  std::string file(0x200, '\0');
  file[0] = 'M';
  file[1] = 'Z';
  file[0x3C] = static_cast<char>(0x80);
  file.replace(0x80, 4, std::string("PE\0\0", 4));
  const uint16_t machine = ProgramWordBits() == 32 ? 0x8664 : 0x014C;
  file[0x84] = static_cast<char>(machine & 0xFF);
  file[0x85] = static_cast<char>(machine >> 8);
  return file;
#else
  std::string file(0x200, '\0');
  file.replace(0, 4,
               "\x7F"
               "ELF");
  file[4] = ProgramWordBits() == 64 ? 1 : 2;  // EI_CLASS
  return file;
#endif
}

class BindingFailureSentence : public testing::Test {
 protected:
  void TearDown() override { UseLanguages({}, {}); }

  // The failure of binding the library in `folder`, or nothing when some library was
  // bound after all (one reachable through the system's search).
  std::optional<BindingFailure> FailureIn(const fs::path& folder) {
    CRuvLib lib;
    if (lib.Load(folder) != 0) return std::nullopt;
    return lib.Failure();
  }

  testsupport::TempDir m_dir;
};

TEST_F(BindingFailureSentence, SaysWhatIsWrongAndWhatToDo) {
  const fs::path empty = m_dir / "empty";
  const fs::path otherSize = m_dir / "other-size";
  for (const fs::path& folder : {empty, otherSize}) fs::create_directory(folder);
  testsupport::WriteText(otherSize / kFile, OtherWordSizeLibrary());
  const fs::path noDelete = fs::path(KOLVEX_FIXTURE_LIB_DIR) / "no-delete";
  const fs::path noHandle = fs::path(KOLVEX_FIXTURE_LIB_DIR) / "create-fails";
  const std::string other = std::to_string(ProgramWordBits() == 64 ? 32 : 64);
  const std::string own = std::to_string(ProgramWordBits());

  const struct {
    const char* what;
    fs::path folder;
    std::string english;
    std::string japanese;
  } cases[] = {
      {"no library", empty,
       kFile + ", the recorder maker's device library, was not found. Put " + kFile +
           " in the folder " + Shown(empty) + ": Kolvex will find it there.",
       "録画機メーカーのデバイスライブラリ " + kFile + " が見つかりません。" + kFile +
           " をフォルダー " + Shown(empty) + " に置いてください。Kolvex はそこで見つけます。"},
      // Never "use the other Kolvex": the owner needs the maker's library of this word size.
      {"other word size", otherSize,
       kFile + " in the folder " + Shown(otherSize) + " is a " + other +
           "-bit library, which this " + own +
           "-bit Kolvex cannot load: it needs the recorder maker's " + own + "-bit " + kFile + ".",
       kFile + " (フォルダー " + Shown(otherSize) + ") は " + other +
           " ビットのライブラリのため、この " + own +
           " ビットの Kolvex では読み込めません。録画機メーカーの " + own + " ビットの " + kFile +
           " が必要です。"},
      {"no entry point", noDelete,
       kFile + " in the folder " + Shown(noDelete) +
           " lacks the entry point RUV_Delete, so it is not the recorder maker's device library.",
       kFile + " (フォルダー " + Shown(noDelete) +
           ") にはエントリーポイント RUV_Delete "
           "がないため、録画機メーカーのデバイスライブラリではありません。"},
      {"no device handle", noHandle,
       kFile + " in the folder " + Shown(noHandle) + " cannot be used: it gave no device handle.",
       kFile + " (フォルダー " + Shown(noHandle) +
           ") は使えません。デバイスハンドルを返しませんでした。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<BindingFailure> failure = FailureIn(c.folder);
    if (!failure) {
      ADD_FAILURE() << "bound a library through the system's search";
      continue;
    }
    UseLanguages({}, {});
    EXPECT_EQ(BindingFailureText(*failure), c.english);
    ASSERT_TRUE(UseLanguages({"ja_JP.UTF-8"}, {MessageCatalogFolder(KOLVEX_BIN_DIR)}));
    EXPECT_EQ(BindingFailureText(*failure), c.japanese);
  }
}

// A file the loader refuses for no reason Kolvex can name: the loader's own words,
// every insert of them filled, after the file and its folder.
TEST_F(BindingFailureSentence, RefusedFileGivesTheLoadersReason) {
  const fs::path junk = m_dir / "junk";
  fs::create_directory(junk);
  testsupport::WriteText(junk / kFile, "MZ not really a library\n" + std::string(4096, ' '));
  const std::optional<BindingFailure> failure = FailureIn(junk);
  ASSERT_TRUE(failure);
  const std::string text = BindingFailureText(*failure);
  EXPECT_EQ(text.rfind(kFile + " in the folder " + Shown(junk) + " cannot be loaded: ", 0), 0u)
      << text;
#ifdef _WIN32
  EXPECT_THAT(text, HasSubstr("(193)"))
      << "the system's text of ERROR_BAD_EXE_FORMAT, with its number";
#else
  EXPECT_THAT(text, HasSubstr("invalid ELF header"));
#endif
  EXPECT_EQ(text.find("%1"), std::string::npos) << text;
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;
}

TEST(BindingFailureTextOfNothing, IsEmpty) { EXPECT_EQ(BindingFailureText(BindingFailure{}), ""); }

}  // namespace
