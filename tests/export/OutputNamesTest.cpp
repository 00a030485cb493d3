// The names of the files an export writes: the checks a listed name passes before it
// becomes one (and the job's refusal of the names that fail them), the Windows key of
// a name.

#include "export/OutputNames.h"

#include <cctype>
#include <cstdio>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ExportTestSupport.h"
#include "device/RuvBinding.h"
#include "export/ExportJob.h"
#include "platform/TextEncoding.h"
#include "tests/support/Files.h"

using namespace exporttest;
using namespace testsupport;
using Strings = std::vector<std::string>;

namespace {

// The job over one recording at a time, as the window and kolvex-cli run it.
class NameCheckTest : public StandInCardTest {
 protected:
  RecordingResult Export(CRuvLib& lib, const std::string& name) {
    ExportProgress progress;
    const ExportReport report =
        exporttest::Export(lib, ListedByName({name}), Settings(m_out), progress);
    return report.recordings.at(0);
  }
  RecordingResult Export(const std::string& name) { return Export(m_lib, name); }

  fs::path m_out = [this] {
    fs::create_directory(m_dir / "out");
    return m_dir / "out";
  }();
};

TEST_F(NameCheckTest, NameWithoutCategoryLetterIsSkipped) {
  UseCard("recording 0 X0001\n  frame ch=0 kind=1 flag=1 data=0000000167F0\n");
  // An unbound library would stall the frame loop: a call would show as a failure.
  CRuvLib unbound;
  for (const char* name : {"X0001", "e0001", ""}) {
    const RecordingResult result = Export(unbound, name);
    EXPECT_EQ(result.outcome, RecordingOutcome::Skipped) << name;
  }
  EXPECT_EQ(Export("X0001").outcome, RecordingOutcome::Skipped);
  EXPECT_TRUE(ListFolder(m_out).empty());
}

// Names come from the card: those that would leave the output folder, or that are no
// text, are refused before anything is asked or written. Each row: the name as the
// card lists it, the UTF-8 form a file would take, and the reason the user is given.
struct RefusedName {
  std::string raw;
  std::string shown;
  const char* reason;
};

constexpr const char* kSeparator = "the name holds a path separator";
constexpr const char* kControl = "the name holds a control character";
constexpr const char* kNoText = "the name holds bytes that are no Shift-JIS text";
constexpr const char* kWindowsRefuses =
    "the name holds a character Windows refuses in file names (: * ? \" < > |)";
constexpr const char* kDeviceName =
    "the name begins with a device name Windows reserves (CON, PRN, AUX, NUL, COM1 to COM9, "
    "LPT1 to LPT9) before its first dot";
constexpr const char* kDash =
    "the name holds \"-\", which the names of joined and partial files put after a "
    "recording's name";
constexpr const char* kCameraSuffix =
    "the name ends in \"_F\" or \"_R\" (in either letter case), which the names of the "
    "camera files put after a recording's name";

const RefusedName kRefusedNames[] = {
    {"E..\x2f..\x2f"
     "evil",
     "E../../evil", kSeparator},
    {"E/x", "E/x", kSeparator},
    {"E\\x", "E\\x", kSeparator},  // a backslash on its own, not a trail byte
    {"E\x01", "E\x01", kControl},
    {"E\x1b[2J", "E\x1b[2J", kControl},
    {"E\x7f", "E\x7f", kControl},
    {"E\x81", "E\xEF\xBF\xBD", kNoText},  // a lead byte without its trail byte
    {"E\xFF"
     "1",
     "E\xEF\xBF\xBD"
     "1",
     kNoText},
    // A stream of the file on NTFS, or no name at all on Windows.
    {"E0001:x", "E0001:x", kWindowsRefuses},
    {"E*", "E*", kWindowsRefuses},
    {"E?1", "E?1", kWindowsRefuses},
    {"E\"1\"", "E\"1\"", kWindowsRefuses},
    {"E<1>", "E<1>", kWindowsRefuses},
    {"E|1", "E|1", kWindowsRefuses},
    // "PRN.x_F.avi" is the printer on Windows.
    {"PRN.x", "PRN.x", kDeviceName},
    {"Prn.1.2", "Prn.1.2", kDeviceName},
    {"PRN .x", "PRN .x", kDeviceName},
    // Names an export makes from other recordings' names: the joined file of two
    // recordings, a partial file, the front and rear files of the MP4 export (which the
    // combined picture of these names would replace).
    {"R20260103_080000-R20260103_080002", "R20260103_080000-R20260103_080002", kDash},
    {"E20260103_080000-partial", "E20260103_080000-partial", kDash},
    {"E-", "E-", kDash},
    {"E20260104_000000_F", "E20260104_000000_F", kCameraSuffix},
    {"E20260104_000000_R", "E20260104_000000_R", kCameraSuffix},
    {"E1_f", "E1_f", kCameraSuffix},
    {"E1_r", "E1_r", kCameraSuffix},
};

// The name as a manifest line writes it: every byte but letters and digits escaped.
std::string ManifestName(const std::string& raw) {
  std::string text;
  for (const char c : raw) {
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
    text += std::isalnum(static_cast<unsigned char>(c)) ? std::string(1, c) : std::string(escaped);
  }
  return text;
}

TEST(OutputName, RefusedNamesGiveTheirReason) {
  for (const RefusedName& name : kRefusedNames) {
    EXPECT_EQ(Cp932ToUtf8(name.raw), name.shown);
    EXPECT_EQ(CheckOutputName(name.shown), name.reason) << name.shown;
  }
  const std::pair<const char*, const char*> others[] = {
      {"", "the name is empty"},
      {".", "the name is \".\" or \"..\""},
      {"..", "the name is \".\" or \"..\""},
      {"...", ""},
      {"E20261215_101500", ""},
      {"Eソ01", ""},
      // Device names in any case before the first dot; the suffix follows a name
      // without a dot, so "PRN_F.avi" is a plain file.
      {"con.1", kDeviceName},
      {"AUX.", kDeviceName},
      {"nul.avi", kDeviceName},
      {"COM1.x", kDeviceName},
      {"lpt9.x", kDeviceName},
      {"PRN", ""},
      {"COM0.x", ""},
      {"COM10.x", ""},
      {"LPT.x", ""},
      {"CONX.y", ""},
      {"E.CON", ""},
      // Windows strips trailing dots and spaces from a file name, but "_F.avi" follows.
      {"E0001.", ""},
      {"E0001 ", ""},
      // Full-width forms are plain characters to Windows.
      {"E：＊？", ""},
      // A C1 control (CSI) that a Windows conversion of byte 0x80 and beyond may give;
      // the no-break space after them is a plain character.
      {"E\xC2\x9B"
       "2J",
       kControl},
      {"E\xC2\x80", kControl},
      {"E\xC2\xA0", ""},
      // Only "_F" and "_R" at the very end are the cameras' suffixes.
      {"E1_F.x", ""},
      {"E1_", ""},
      {"E_FR", ""},
      {"E1_G", ""},
      {"E1＿Ｆ", ""},
      {"E1－2", ""},  // a full-width hyphen
  };
  for (const auto& [name, reason] : others) EXPECT_EQ(CheckOutputName(name), reason) << name;
}

// Names Windows takes for one file: letters of either case, in every script Shift-JIS
// holds, are one letter; nothing else is.
TEST(OutputName, WindowsFileNameKeyFoldsLetterCase) {
  const std::pair<const char*, const char*> same[] = {
      {"E0001abc", "E0001ABC"}, {"Eａｂ", "EＡＢ"}, {"Eαω", "EΑΩ"}, {"Eяё", "EЯЁ"}, {"Eⅳ", "EⅣ"},
  };
  for (const auto& [a, b] : same) EXPECT_EQ(WindowsFileNameKey(a), WindowsFileNameKey(b)) << a;
  const std::pair<const char*, const char*> different[] = {
      {"Eａ", "EA"},   // full width and narrow stay apart
      {"Eあ", "Eア"},  // kana have no case
      {"E0001", "E0001 "},
      {"E\xFF", "E\xDF"},  // bytes that are no UTF-8 stand for themselves
  };
  for (const auto& [a, b] : different) EXPECT_NE(WindowsFileNameKey(a), WindowsFileNameKey(b)) << a;
}

TEST_F(NameCheckTest, HostileNamesAreRefused) {
  std::string manifest;
  for (const RefusedName& name : kRefusedNames) {
    manifest += "recording 0 " + ManifestName(name.raw) +
                "\n  frame ch=0 kind=1 flag=1 data=0000000167F0\n";
  }
  fs::create_directories(m_out / "sub");
  m_out = m_out / "sub";
  UseCard(manifest);
  for (const RefusedName& name : kRefusedNames) {
    const RecordingResult result = Export(name.raw);
    EXPECT_EQ(result.outcome, RecordingOutcome::RefusedName) << name.shown;
    EXPECT_EQ(result.detail, name.reason) << name.shown;
    EXPECT_TRUE(result.files.empty());
  }
  EXPECT_TRUE(ListFolder(m_out).empty());
  EXPECT_EQ(ListFolder(m_out.parent_path()), Strings{"sub"});
  EXPECT_EQ(ListFolder(m_dir.Path()), (Strings{"card.img", "card.img.manifest", "out"}));
}

// What was read of a recording not saved whole: its own stem with "-partial", numbered
// from 2 on, the camera and format parts as final files have them; a joined run's stem
// keeps its "-".
TEST(OutputName, PartialFilePathsStandApartFromFinalNames) {
  const fs::path folder = "out";
  const struct {
    std::string stem;
    int camera;
    ExportFormat format;
    int number;
    std::string expected;
  } cases[] = {
      {"E20261215_101500", 0, ExportFormat::Avi, 1, "E20261215_101500-partial_F.avi"},
      {"E20261215_101500", 1, ExportFormat::Mp4, 1, "E20261215_101500-partial_R.mp4"},
      {"E20261215_101500", 1, ExportFormat::Avi, 2, "E20261215_101500-partial-2_R.avi"},
      {"R1-R3", 0, ExportFormat::Mp4, 12, "R1-R3-partial-12_F.mp4"},
      {"R1-R3", 1, ExportFormat::CombinedMp4, 1, "R1-R3-partial.mp4"},
      {"テスト", 0, ExportFormat::Avi, 1, "テスト-partial_F.avi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    const fs::path path = PartialFilePath(folder, c.stem, c.camera, c.format, c.number);
    EXPECT_EQ(path, folder / fs::u8path(c.expected));
    EXPECT_NE(path, SavedFilePath(folder, c.stem, c.camera, c.format));
  }
}

}  // namespace
