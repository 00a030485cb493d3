// The export dialog's rules without the dialog: which choices go together, the summary
// line and its space check, the checks before anything is written, and the settings kept
// between runs.

#include "app/ExportChoices.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/Format.h"
#include "device/RuvBinding.h"
#include "export/CardFileInfo.h"
#include "tests/support/BuildFolders.h"
#include "tests/support/CardImages.h"
#include "tests/support/Files.h"
#include "tests/support/ListedRecordings.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kGiB = 1024 * kMiB;

// Each format: what else may still be changed.
TEST(ChoiceAvailability, CamerasForMp4TimeAndSizeForTheCombinedPicture) {
  const struct {
    ExportFormat format;
    bool cameras, timeText;
  } cases[] = {
      // An AVI file holds one camera: the cameras' choice is off.
      {ExportFormat::Avi, false, false},
      {ExportFormat::Mp4, true, false},
      {ExportFormat::CombinedMp4, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    ExportSettings settings;
    settings.format = c.format;
    for (const bool join : {false, true}) {
      settings.join = join;
      const ChoiceAvailability available = AvailableChoices(settings);
      EXPECT_EQ(available.cameras, c.cameras);
      EXPECT_EQ(available.timeText, c.timeText);
      EXPECT_EQ(available.fullSize, c.timeText) << "both belong to the combined picture";
    }
  }
}

std::vector<ListedRecording> TwoRecordings() {
  return {testsupport::Listed("R20261215_080000", 60, 300 * kMiB),
          testsupport::Listed("R20261215_080100", 60, 212 * kMiB)};
}

FreeSpaceQuery FreeBytes(std::optional<uint64_t> bytes, std::vector<fs::path>* asked = nullptr) {
  return [bytes, asked](const fs::path& folder) {
    if (asked) asked->push_back(folder);
    return bytes;
  };
}

TEST(ExportSummary, CountsListedSizesAndSaysWhetherTheDiskHoldsThem) {
  struct Case {
    std::optional<uint64_t> free;
    bool shortOfSpace;
    std::string tail;
  };
  const Case cases[] = {
      {2 * kGiB + kGiB / 2, false, "\nFree on the folder's disk: 2.5 GB."},
      {512 * kMiB, false, "\nFree on the folder's disk: 512 MB."},  // exactly enough
      {511 * kMiB, true, "\nThe folder's disk has only 511 MB free: not enough room."},
      {std::nullopt, false, "\nThe free space on the folder's disk is not known."},
  };
  for (const Case& c : cases) {
    std::vector<fs::path> asked;
    const ExportSummary summary =
        SummarizeExport(TwoRecordings(), "/media/out", FreeBytes(c.free, &asked));
    EXPECT_EQ(summary.count, 2u);
    EXPECT_EQ(summary.listedBytes, 512 * kMiB);
    EXPECT_EQ(summary.shortOfSpace, c.shortOfSpace);
    EXPECT_EQ(summary.text, "2 recording(s), 512 MB as the card lists them." + c.tail);
    EXPECT_EQ(asked, std::vector<fs::path>{"/media/out"});
  }
}

TEST(ExportSummary, SizesInUnitsOf1024) {
  EXPECT_EQ(SizeText(0), "0 KB");
  EXPECT_EQ(SizeText(1536), "2 KB");
  EXPECT_EQ(SizeText(kMiB), "1 MB");
  EXPECT_EQ(SizeText(kGiB - 1), "1024 MB");
  EXPECT_EQ(SizeText(kGiB), "1.0 GB");
  EXPECT_EQ(SizeText(4095 * kGiB), "4095.0 GB");
}

TEST(FreeSpace, AskedOfTheNearestFolderThatExists) {
  TempDir dir;
  const std::optional<uint64_t> here = FreeSpaceOf(dir.Path());
  ASSERT_TRUE(here.has_value());
  // A folder still to be made, two levels down: its disk is the temporary folder's.
  const std::optional<uint64_t> below = FreeSpaceOf(dir / "not" / "yet");
  ASSERT_TRUE(below.has_value());
  EXPECT_FALSE(fs::exists(dir / "not"));
  EXPECT_EQ(FreeSpaceOf(fs::path()), std::nullopt);
}

// The dialog checks the folder's path and its disk's room; the export job makes the folder.
TEST(PrepareExport, ChecksThePathAndTheRoomAndMakesNothing) {
  TempDir dir;
  const fs::path out = dir / "exports" / "drive";
  EXPECT_EQ(PrepareExport(TwoRecordings(), out, FreeBytes(kGiB)), "");
  EXPECT_FALSE(fs::exists(dir / "exports"));

  // A disk too small: said, and not even the folder is made.
  const fs::path other = dir / "other";
  EXPECT_EQ(PrepareExport(TwoRecordings(), other, FreeBytes(100 * kMiB)),
            "The recordings take 512 MB, but the folder's disk has only 100 MB free. Make room on "
            "it or choose another folder.");
  EXPECT_FALSE(fs::exists(other));

  // A file in the way: named, and nothing made.
  const fs::path file = dir.Write("plain-file", "x");
  const fs::path blocked = file / "out" / "deeper";
  EXPECT_EQ(PrepareExport(TwoRecordings(), blocked, FreeBytes(kGiB)),
            "Cannot create the output folder " + blocked.u8string() + ": " + file.u8string() +
                " is a file, not a folder.");

  // An unknown free space does not stop the export; a folder without its full path does.
  EXPECT_EQ(PrepareExport(TwoRecordings(), dir / "unknown", FreeBytes(std::nullopt)), "");
  EXPECT_EQ(PrepareExport(TwoRecordings(), "relative/out", FreeBytes(kGiB)),
            "Choose the folder to export into, with its full path.");
  EXPECT_EQ(PrepareExport(TwoRecordings(), fs::path(), FreeBytes(kGiB)),
            "Choose the folder to export into, with its full path.");
  EXPECT_FALSE(fs::exists("relative"));
}

class MapStore : public ChoiceStore {
 public:
  std::optional<std::string> Read(const std::string& key) const override {
    const auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    return found->second;
  }
  void Write(const std::string& key, const std::string& value) override { values[key] = value; }
  std::map<std::string, std::string> values;
};

// "Leave out recordings already saved" keeps every recording whose own files are not
// listed: one whose case twin's files are there, and both of a name the card lists twice
// (the export refuses the second, so the fault is told each time).
TEST(WithoutSaved, LeavesOutOnlyRecordingsWhoseOwnFilesAreThere) {
  TempDir dir;
  const std::string frame = "  frame ch=0 kind=1 flag=1 data=0000000167F0\n";
  const fs::path card =
      testsupport::MakeCard(dir.Path(), "recording 0 E0001\n" + frame + "recording 0 E0002\n" +
                                            frame + "recording 0 EABC\n" + frame);
  testsupport::ScopedEnv cardEnv{"RUVLIB_CARD", card.string()};
  CRuvLib lib;
  ASSERT_EQ(lib.Load(testsupport::BinDir().string()), 1) << lib.LastError();
  const fs::path out = dir / "out";
  fs::create_directory(out);
  for (const char* file : {"E0001_F.avi", "E0002_F.avi", "Eabc_F.avi"}) {
    testsupport::WriteText(out / file, "saved");
  }
  ExportSettings settings;
  settings.folder = out;
  CardFileInfo info(lib);
  const std::vector<ListedRecording> rest =
      WithoutSaved(info, ListedByName({"E0001", "E0002", "EABC", "E0002"}), settings);
  std::vector<std::string> names;
  for (const ListedRecording& r : rest) names.push_back(r.name);
  EXPECT_EQ(names, (std::vector<std::string>{"E0002", "EABC", "E0002"}));
}

// What the dialog's settings hold, as one line to compare.
std::string Described(const ExportSettings& s) {
  return Format("format %d join %d layout %d time %d full %d skip %d folder %s",
                static_cast<int>(s.format), s.join, static_cast<int>(s.combined.layout),
                s.combined.timeText, s.combined.fullSize, s.skipSaved, s.folder.u8string().c_str());
}

TEST(RememberedSettings, RoundTripAndDefaults) {
  MapStore store;
  const fs::path fallback = fs::u8path("/home/user/VarevOzi");
  ExportSettings defaults;
  defaults.folder = fallback;
  EXPECT_EQ(Described(LoadSettings(store, fallback)), Described(defaults)) << "nothing saved yet";

  ExportSettings chosen;
  chosen.format = ExportFormat::CombinedMp4;
  chosen.join = true;
  chosen.combined.layout = PictureLayout::Side;
  chosen.combined.timeText = false;
  chosen.combined.fullSize = true;
  chosen.skipSaved = true;
  chosen.folder = fs::u8path("/media/外付け/ドライブ");
  for (const PictureLayout layout : {PictureLayout::Side, PictureLayout::Pip}) {
    chosen.combined.layout = layout;
    SaveSettings(store, chosen);
    EXPECT_EQ(Described(LoadSettings(store, fallback)), Described(chosen));
  }
  // The combined picture's time and size wait while other files are written.
  for (const ExportFormat format : {ExportFormat::Mp4, ExportFormat::Avi}) {
    chosen.format = format;
    chosen.combined.layout = PictureLayout::Pip;
    SaveSettings(store, chosen);
    EXPECT_EQ(Described(LoadSettings(store, fallback)), Described(chosen));
  }
  // How the folder is made is each front end's, never kept.
  chosen.folderMaking = FolderMaking::OneLevel;
  SaveSettings(store, chosen);
  EXPECT_EQ(LoadSettings(store, fallback).folderMaking, FolderMaking::WithParents);

  // Values this program never wrote fall back to the defaults, one by one.
  for (auto& [key, value] : store.values) value = "garbage";
  const ExportSettings garbage = LoadSettings(store, fallback);
  ExportSettings expected = defaults;
  expected.folder = fs::u8path("garbage");
  EXPECT_EQ(Described(garbage), Described(expected));
  store.values["Export/Folder"] = "";
  EXPECT_EQ(LoadSettings(store, fallback).folder, fallback);
}

// The keys as earlier versions wrote them (the container, and the cameras apart) give
// the same export now.
TEST(RememberedSettings, KeysWrittenBeforeAreRead) {
  const struct {
    const char* format;
    const char* cameras;
    ExportFormat expected;
    PictureLayout layout;
  } cases[] = {
      {"avi", "separate", ExportFormat::Avi, PictureLayout::Pip},
      // With AVI the cameras' choice was kept but off.
      {"avi", "corner", ExportFormat::Avi, PictureLayout::Pip},
      {"avi", "side", ExportFormat::Avi, PictureLayout::Side},
      {"mp4", "separate", ExportFormat::Mp4, PictureLayout::Pip},
      {"mp4", "corner", ExportFormat::CombinedMp4, PictureLayout::Pip},
      {"mp4", "side", ExportFormat::CombinedMp4, PictureLayout::Side},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + c.cameras);
    MapStore store;
    store.values = {
        {"Export/Format", c.format},     {"Export/Cameras", c.cameras}, {"Export/Join", "1"},
        {"Export/TimeText", "0"},        {"Export/FullSize", "1"},      {"Export/SkipSaved", "1"},
        {"Export/Folder", "/mnt/外付け"}};
    const ExportSettings settings = LoadSettings(store, "/home/user/VarevOzi");
    EXPECT_EQ(settings.format, c.expected);
    EXPECT_EQ(settings.combined.layout, c.layout);
    EXPECT_TRUE(settings.join);
    EXPECT_FALSE(settings.combined.timeText);
    EXPECT_TRUE(settings.combined.fullSize);
    EXPECT_TRUE(settings.skipSaved);
    EXPECT_EQ(settings.folder, fs::u8path("/mnt/外付け"));
  }
}

}  // namespace
