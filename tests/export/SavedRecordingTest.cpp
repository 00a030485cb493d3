// Whether a recording counts as saved: the files an export keeps, looked for in the
// output folder, with the card's word on which cameras filmed.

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

}  // namespace
