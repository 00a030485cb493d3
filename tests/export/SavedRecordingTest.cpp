// Whether a recording counts as saved: the files an export keeps, its own or a joined
// run's, looked for in the output folder, with the card's word on which cameras filmed.

#include "export/SavedRecording.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include <map>

#include "ExportTestSupport.h"
#include "device/RuvBinding.h"
#include "export/ExportJob.h"
#include "export/OutputNames.h"
#include "tests/support/BuildFolders.h"
#include "tests/support/CardImages.h"
#include "tests/support/Files.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using namespace exporttest;
using namespace testsupport;
using Strings = std::vector<std::string>;

namespace {

constexpr const char* kFront = "frame ch=0 kind=1 flag=1 data=0000000167F0\n";
constexpr const char* kRear = "frame ch=1 kind=1 flag=1 data=0000000167B0\n";

class SavedRecordingTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string both = std::string(kFront) + kRear;
    m_card =
        MakeCard(m_dir.Path(), std::string("recording 0 E0001\n") + both +  // two cameras
                                   "recording 1 R0002\n" + kFront +         // no rear video
                                   "recording 1 R0003\n" + kRear +          // no front video
                                   "recording 2 P0004\n  frame ch=0 kind=2 data=0102\n" +  // none
                                   "recording 4 E\\x83\\x5C\n" + both +  // "Eソ", trail byte 0x5C
                                   "recording 3 X0005\n" + both +        // no category letter
                                   "recording 0 E/../x\n" + both +       // leaves the folder
                                   "recording 0 Eabc\n" + both +         // case twins
                                   "recording 0 EABC\n" + both);
    m_cardEnv.Set(m_card.string());
    ASSERT_EQ(m_lib.Load(BinDir().string()), 1) << m_lib.LastError();
  }

  TempDir m_dir;
  fs::path m_out = m_dir / "VarevOzi";
  fs::path m_card;
  ScopedEnv m_cardEnv{"RUVLIB_CARD", std::nullopt};
  CRuvLib m_lib;  // after the variable: unbound before it is restored
};

struct SavedCase {
  const char* title;
  std::string name;  // as listed (device bytes)
  Strings present;   // files (or, ending in '/', folders; in '@', links to a file) in the folder
  bool saved;
};

TEST_F(SavedRecordingTest, LooksForTheFilesOfEachFilmingCamera) {
  const SavedCase cases[] = {
      {"both files", "E0001", {"E0001_F.avi", "E0001_R.avi"}, true},
      {"rear file missing", "E0001", {"E0001_F.avi"}, false},
      {"front file missing", "E0001", {"E0001_R.avi"}, false},
      {"a folder in place of a file", "E0001", {"E0001_F.avi", "E0001_R.avi/"}, false},
      {"a temporary file only", "E0001", {".E0001_F.avi.part", "E0001_R.avi"}, false},
      {"no rear video: the front file alone", "R0002", {"R0002_F.avi"}, true},
      {"no rear video, no file", "R0002", {}, false},
      {"no front video: the rear file alone", "R0003", {"R0003_R.avi"}, true},
      {"no video at all", "P0004", {"P0004_F.avi", "P0004_R.avi"}, false},
      {"a Shift-JIS name", "E\x83\x5C", {"E\xE3\x82\xBD_F.avi", "E\xE3\x82\xBD_R.avi"}, true},
      {"not on the card", "E0404", {"E0404_F.avi", "E0404_R.avi"}, false},
      {"no category letter", "X0005", {"X0005_F.avi", "X0005_R.avi"}, false},
      {"a name that leaves the folder", "E/../x", {"E/", "x_F.avi", "x_R.avi"}, false},
      // The files of a twin are not the recording's, and beside them it is refused.
      {"its case twin's files", "EABC", {"Eabc_F.avi", "Eabc_R.avi"}, false},
      {"a twin of another format", "EABC", {"EABC_F.avi", "EABC_R.avi", "eabc_R.mp4"}, true},
#ifndef _WIN32
      // A disk that tells letter case apart can hold both.
      {"its own files and a twin", "EABC", {"EABC_F.avi", "EABC_R.avi", "eabc_r.avi"}, false},
      {"links at the final names", "E0001", {"E0001_F.avi@", "E0001_R.avi@"}, false},
      {"a link at one final name", "E0001", {"E0001_F.avi", "E0001_R.avi@"}, false},
#endif
  };
  for (const SavedCase& c : cases) {
    SCOPED_TRACE(c.title);
    fs::remove_all(m_out);
    fs::create_directory(m_out);
    for (const std::string& entry : c.present) {
      const fs::path path = m_out / fs::u8path(entry.substr(0, entry.size() - 1));
      if (entry.back() == '/') {
        fs::create_directory(path);
      } else if (entry.back() == '@') {
        WriteText(m_dir / path.filename(), "saved");
        fs::create_symlink(m_dir / path.filename(), path);
      } else {
        WriteText(m_out / fs::u8path(entry), "saved");
      }
    }
    EXPECT_EQ(IsRecordingSaved(m_lib, m_out, c.name), c.saved);
  }
}

// The files looked for are the very files the export keeps: after an export every
// recording it saved counts as saved, and only those.
TEST_F(SavedRecordingTest, AgreesWithWhatTheExportKeeps) {
  const Strings names = {"E0001", "R0002", "R0003", "P0004", "E\x83\x5C", "X0005"};
  ExportProgress progress;
  const ExportReport report = Export(m_lib, ListedByName(names), Settings(m_out), progress);
  ASSERT_EQ(report.recordings.size(), names.size());
  for (const RecordingResult& r : report.recordings) {
    SCOPED_TRACE(r.name);
    const bool saved = r.outcome == RecordingOutcome::Saved;
    EXPECT_EQ(IsRecordingSaved(m_lib, m_out, r.name), saved);
    for (const fs::path& file : r.files) {
      const bool front = file.filename().u8string().find("_F.avi") != std::string::npos;
      const std::string utf8Name = r.name == "E\x83\x5C" ? "E\xE3\x82\xBD" : r.name;
      EXPECT_EQ(file, SavedFilePath(m_out, utf8Name, front ? 0 : 1));
    }
  }
  EXPECT_EQ(NamesNotSaved(report), (Strings{"P0004", "X0005"}));
}

// A folder on a disk that ignores letter case (exFAT, NTFS) as such a disk keeps it: one
// file for names that Windows compares alike, under the name it was created with, found
// by any of them.
class CaseFoldingFolder {
 public:
  void Write(const std::string& name) { m_nameOfKey.emplace(WindowsFileNameKey(name), name); }
  bool Finds(const std::string& name) const {
    return m_nameOfKey.count(WindowsFileNameKey(name)) != 0;
  }
  FolderListing Listing() const {
    std::vector<FolderListing::Entry> entries;
    for (const auto& [key, name] : m_nameOfKey) entries.push_back({name, true});
    return FolderListing(entries);
  }

 private:
  std::map<std::string, std::string> m_nameOfKey;
};

// Eabc was saved; a later export that wrote EABC's files there, or merely asked for them
// by name, would find Eabc's. The saved rule reads the names the folder lists: EABC is not
// saved, and its files would be case twins of Eabc's.
TEST_F(SavedRecordingTest, CaseTwinsOnAFolderThatIgnoresLetterCase) {
  CaseFoldingFolder folder;
  for (const char* file : {"Eabc_F.avi", "Eabc_R.avi"}) folder.Write(file);
  ASSERT_TRUE(folder.Finds("EABC_F.avi")) << "the disk answers for any letter case";
  for (const char* file : {"EABC_F.avi", "EABC_R.avi"}) folder.Write(file);  // keeps Eabc's names

  const FolderListing listing = folder.Listing();
  EXPECT_TRUE(IsRecordingSaved(m_lib, listing, "Eabc"));
  EXPECT_FALSE(IsRecordingSaved(m_lib, listing, "EABC"));
  EXPECT_EQ(CaseTwinInFolder(listing, "EABC", ExportFormat::Avi), "Eabc_F.avi");
  EXPECT_EQ(CaseTwinInFolder(listing, "Eabc", ExportFormat::Avi), std::nullopt);
  EXPECT_EQ(CaseTwinInFolder(listing, "EABC", ExportFormat::Mp4), std::nullopt);
}

// The names of `names` that the saved rule counts as saved in `folder`, in their order.
Strings SavedNames(CRuvLib& lib, const fs::path& folder, const Strings& names,
                   ExportFormat format = ExportFormat::Avi, bool join = false) {
  ExportSettings settings;
  settings.format = format;
  settings.join = join;
  const std::vector<bool> saved =
      SavedAmong(lib, FolderListing::Read(folder), ListedByName(names), settings);
  Strings savedNames;
  for (size_t i = 0; i < names.size(); ++i) {
    if (saved[i]) savedNames.push_back(names[i]);
  }
  return savedNames;
}

// A card manifest's recording of category `category` whose front camera filmed, and its
// rear camera too unless `withRear` is false: one frame each, which is all the rule asks of
// the card.
std::string Filmed(int category, const std::string& name, bool withRear = true) {
  return "recording " + std::to_string(category) + " " + name + "\n" + kFront +
         (withRear ? kRear : "");
}

// Which recordings count as saved when joined files count too: a run "FIRST-LAST" of
// the format asked for holds each recording of its category whose time lies between its
// ends, once the files of every camera the recording films are there.
TEST(JoinedSavedRule, RecordingsAJoinedFileHolds) {
  TempDir dir;
  const fs::path card =
      MakeCard(dir.Path(), Filmed(1, "R20261215_080000") + Filmed(1, "R20261215_080004") +
                               Filmed(1, "R20261215_080008", false) +
                               Filmed(0, "E20261215_080004") + Filmed(1, "R0005"));
  ScopedEnv cardEnv{"RUVLIB_CARD", card.string()};
  CRuvLib lib;
  ASSERT_EQ(lib.Load(BinDir().string()), 1) << lib.LastError();
  const Strings names = {"R20261215_080000", "R20261215_080004", "R20261215_080008",
                         "E20261215_080004", "R0005"};
  const std::string run = "R20261215_080000-R20261215_080008";
  const struct {
    const char* label;
    Strings files;
    ExportFormat format;
    bool countJoined;
    Strings saved;
  } cases[] = {
      {"nothing there", {}, ExportFormat::Avi, true, {}},
      {"the drive's both cameras",
       {run + "_F.avi", run + "_R.avi"},
       ExportFormat::Avi,
       true,
       {"R20261215_080000", "R20261215_080004", "R20261215_080008"}},
      {"without joined files counting",
       {run + "_F.avi", run + "_R.avi"},
       ExportFormat::Avi,
       false,
       {}},
      {"front file only: the recording without rear video",
       {run + "_F.avi"},
       ExportFormat::Avi,
       true,
       {"R20261215_080008"}},
      {"a shorter run",
       {"R20261215_080000-R20261215_080004_F.avi", "R20261215_080000-R20261215_080004_R.avi"},
       ExportFormat::Avi,
       true,
       {"R20261215_080000", "R20261215_080004"}},
      {"files of the other format", {run + "_F.mp4", run + "_R.mp4"}, ExportFormat::Avi, true, {}},
      {"MP4 drive",
       {run + "_F.mp4", run + "_R.mp4"},
       ExportFormat::Mp4,
       true,
       {"R20261215_080000", "R20261215_080004", "R20261215_080008"}},
      {"combined picture",
       {run + ".mp4"},
       ExportFormat::CombinedMp4,
       true,
       {"R20261215_080000", "R20261215_080004", "R20261215_080008"}},
      {"per-camera MP4 files are no combined picture",
       {run + "_F.mp4", run + "_R.mp4"},
       ExportFormat::CombinedMp4,
       true,
       {}},
      {"ends of two categories",
       {"E20261215_080000-R20261215_080008_F.avi", "E20261215_080000-R20261215_080008_R.avi"},
       ExportFormat::Avi,
       true,
       {}},
      {"ends the wrong way round",
       {"R20261215_080008-R20261215_080000_F.avi", "R20261215_080008-R20261215_080000_R.avi"},
       ExportFormat::Avi,
       true,
       {}},
      {"hidden files", {"." + run + "_F.avi", "." + run + "_R.avi"}, ExportFormat::Avi, true, {}},
      // Only "FIRST-LAST" of two recorder names, exactly, is a joined file's name.
      {"a partial file of the run",
       {run + "-partial_F.avi", run + "-partial_R.avi"},
       ExportFormat::Avi,
       true,
       {}},
      {"a second partial file of the run",
       {run + "-partial-2_F.avi", run + "-partial-2_R.avi"},
       ExportFormat::Avi,
       true,
       {}},
      {"a partial file of one recording",
       {"R20261215_080000-partial_F.avi", "R20261215_080000-partial_R.avi"},
       ExportFormat::Avi,
       true,
       {}},
      {"more after the last name",
       {run + "x_F.avi", run + "x_R.avi", run + " (2)_F.avi", run + " (2)_R.avi"},
       ExportFormat::Avi,
       true,
       {}},
      {"three names",
       {run + "-R20261215_080009_F.avi", run + "-R20261215_080009_R.avi"},
       ExportFormat::Avi,
       true,
       {}},
      {"one name twice",
       {"R20261215_080004-R20261215_080004_F.avi", "R20261215_080004-R20261215_080004_R.avi"},
       ExportFormat::Avi,
       true,
       {}},
      {"no category letter",
       {"X20261215_080000-X20261215_080008_F.avi", "X20261215_080000-X20261215_080008_R.avi"},
       ExportFormat::Avi,
       true,
       {}},
      {"suffixes in another letter case",
       {run + "_f.avi", run + "_r.avi", run + "_F.AVI", run + "_R.AVI"},
       ExportFormat::Avi,
       true,
       {}},
      {"own files beside a joined one",
       {"E20261215_080004_F.avi", "E20261215_080004_R.avi", "R0005_F.avi", "R0005_R.avi",
        run + "_F.avi"},
       ExportFormat::Avi,
       true,
       {"R20261215_080008", "E20261215_080004", "R0005"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir out;
    for (const std::string& file : c.files) WriteText(out / file, "x");
    EXPECT_EQ(SavedNames(lib, out.Path(), names, c.format, c.countJoined), c.saved);
  }
  // A folder named as a joined file holds nothing, and nor does a link to a saved file.
  TempDir out;
  fs::create_directories(out / (run + "_F.avi"));
  fs::create_directories(out / (run + "_R.avi"));
  EXPECT_TRUE(SavedNames(lib, out.Path(), names, ExportFormat::Avi, true).empty());
#ifndef _WIN32
  TempDir linked;
  WriteText(out / "saved_F.avi", "x");
  WriteText(out / "saved_R.avi", "x");
  fs::create_symlink(out / "saved_F.avi", linked / (run + "_F.avi"));
  fs::create_symlink(out / "saved_R.avi", linked / (run + "_R.avi"));
  EXPECT_TRUE(SavedNames(lib, linked.Path(), names, ExportFormat::Avi, true).empty());
#endif
}

// A name the card lists twice is served as its first recording both times: neither
// counts as saved, so that the export saves the first and refuses the second again.
TEST(SavedRule, NameListedTwiceNeverCountsAsSaved) {
  TempDir dir;
  const fs::path card =
      MakeCard(dir.Path(), Filmed(1, "R20261215_080000") + Filmed(1, "R20261215_080004") +
                               Filmed(1, "R20261215_080000"));
  ScopedEnv cardEnv{"RUVLIB_CARD", card.string()};
  CRuvLib lib;
  ASSERT_EQ(lib.Load(BinDir().string()), 1) << lib.LastError();
  TempDir out;
  for (const char* file : {"R20261215_080000_F.avi", "R20261215_080000_R.avi",
                           "R20261215_080004_F.avi", "R20261215_080004_R.avi"}) {
    WriteText(out / file, "x");
  }
  EXPECT_EQ(
      SavedNames(lib, out.Path(), {"R20261215_080000", "R20261215_080004", "R20261215_080000"}),
      Strings{"R20261215_080004"});
}

}  // namespace
