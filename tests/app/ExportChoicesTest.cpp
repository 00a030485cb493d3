// The export dialog's rules without the dialog: which choices go together and what they
// export, the summary line and its space check, the checks before anything is written,
// and the choices kept between runs.

#include "app/ExportChoices.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "device/RuvBinding.h"
#include "tests/support/BuildFolders.h"
#include "tests/support/CardImages.h"
#include "tests/support/Files.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kGiB = 1024 * kMiB;

ExportChoices Choices(ExportFormat container, bool join, CameraChoice cameras) {
  ExportChoices choices;
  choices.container = container;
  choices.join = join;
  choices.cameras = cameras;
  return choices;
}

// Each combination of format, joining and cameras: what may still be changed and what
// the export then writes.
TEST(ExportChoices, DisabledChoicesAndTheSettingsTheyExport) {
  struct Case {
    ExportFormat container;
    bool join;
    CameraChoice cameras;
    bool camerasOn, timeTextOn;
    ExportFormat written;
  };
  using F = ExportFormat;
  using C = CameraChoice;
  const Case cases[] = {
      {F::Avi, false, C::Separate, false, false, F::Avi},
      // A combined picture is an MP4: with AVI the cameras' choice is off and ignored.
      {F::Avi, false, C::Corner, false, false, F::Avi},
      {F::Avi, true, C::SideBySide, false, false, F::Avi},
      {F::Mp4, false, C::Separate, true, false, F::Mp4},
      {F::Mp4, false, C::Corner, true, true, F::CombinedMp4},
      {F::Mp4, true, C::SideBySide, true, true, F::CombinedMp4},
  };
  for (const Case& c : cases) {
    const ExportChoices choices = Choices(c.container, c.join, c.cameras);
    const ChoiceAvailability available = AvailableChoices(choices);
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.container) << " join " << c.join
                                    << " cameras " << static_cast<int>(c.cameras));
    EXPECT_EQ(available.cameras, c.camerasOn);
    EXPECT_EQ(available.timeText, c.timeTextOn);
    EXPECT_EQ(available.fullSize, c.timeTextOn) << "both belong to the combined picture";
    const ExportSettings settings = SettingsOf(choices);
    EXPECT_EQ(settings.format, c.written);
    EXPECT_EQ(settings.join, c.join);
  }
}

TEST(ExportChoices, CombinedPictureTakesLayoutAndTimeOnlyWhenOffered) {
  ExportChoices choices = Choices(ExportFormat::Mp4, false, CameraChoice::SideBySide);
  EXPECT_FALSE(SettingsOf(choices).combined.fullSize) << "fitted to what players decode";
  choices.timeText = false;
  choices.fullSize = true;
  ExportSettings settings = SettingsOf(choices);
  EXPECT_EQ(settings.combined.layout, PictureLayout::Side);
  EXPECT_FALSE(settings.combined.timeText);
  EXPECT_TRUE(settings.combined.fullSize);
  choices.cameras = CameraChoice::Corner;
  EXPECT_EQ(SettingsOf(choices).combined.layout, PictureLayout::Pip);

  // Skipping saved recordings goes with joining too, and the folder is the settings'.
  choices.skipSaved = true;
  choices.join = true;
  choices.folder = "/media/backup";
  settings = SettingsOf(choices);
  EXPECT_TRUE(settings.skipSaved);
  EXPECT_TRUE(settings.join);
  EXPECT_EQ(settings.folder, fs::path("/media/backup"));
  // The time switched off with separate files comes back at its default.
  choices.cameras = CameraChoice::Separate;
  EXPECT_EQ(EffectiveChoices(choices).timeText, kTimeTextByDefault);
  EXPECT_FALSE(EffectiveChoices(choices).fullSize);
}

std::vector<ListedRecording> TwoRecordings() {
  return {{"R20261215_080000", 60, 300 * kMiB}, {"R20261215_080100", 60, 212 * kMiB}};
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
  const std::vector<ListedRecording> rest =
      WithoutSaved(lib, ListedByName({"E0001", "E0002", "EABC", "E0002"}), settings);
  std::vector<std::string> names;
  for (const ListedRecording& r : rest) names.push_back(r.name);
  EXPECT_EQ(names, (std::vector<std::string>{"E0002", "EABC", "E0002"}));
}

TEST(RememberedChoices, RoundTripAndDefaults) {
  MapStore store;
  const fs::path fallback = fs::u8path("/home/user/VarevOzi");
  ExportChoices defaults;
  defaults.folder = fallback;
  EXPECT_EQ(LoadChoices(store, fallback), defaults) << "nothing saved yet";

  ExportChoices chosen = Choices(ExportFormat::Mp4, true, CameraChoice::SideBySide);
  chosen.timeText = false;
  chosen.fullSize = true;
  chosen.skipSaved = true;  // kept as ticked even while joining leaves it off
  chosen.folder = fs::u8path("/media/外付け/ドライブ");
  SaveChoices(store, chosen);
  EXPECT_EQ(LoadChoices(store, fallback), chosen);
  chosen.cameras = CameraChoice::Corner;
  SaveChoices(store, chosen);
  EXPECT_EQ(LoadChoices(store, fallback).cameras, CameraChoice::Corner);

  // Values this program never wrote fall back to the defaults, one by one.
  for (auto& [key, value] : store.values) value = "garbage";
  EXPECT_EQ(LoadChoices(store, fallback).container, ExportFormat::Avi);
  EXPECT_EQ(LoadChoices(store, fallback).cameras, CameraChoice::Separate);
  EXPECT_FALSE(LoadChoices(store, fallback).join);
  EXPECT_EQ(LoadChoices(store, fallback).timeText, kTimeTextByDefault);
  EXPECT_FALSE(LoadChoices(store, fallback).fullSize);
  EXPECT_EQ(LoadChoices(store, fallback).folder, fs::u8path("garbage"));
  store.values["Export/Folder"] = "";
  EXPECT_EQ(LoadChoices(store, fallback).folder, fallback);
}

}  // namespace
