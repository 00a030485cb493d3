// Output files are created new and only what the export created is ever removed: a
// file, folder or link standing at a temporary name is left exactly as it is, whether
// the export succeeds or fails around it.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "ExportTestSupport.h"
#include "device/RuvBinding.h"
#include "export/AviWriter.h"
#include "export/FileSystem.h"
#include "export/RunConverter.h"
#include "platform/OutputFile.h"
#include "tests/support/BuildFolders.h"
#include "tests/support/Files.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/TempDir.h"

using namespace exporttest;
using namespace testsupport;
using testing::HasSubstr;
using Strings = std::vector<std::string>;

namespace {

constexpr const char* kRecording = "E20261215_101500";  // of the small test card
constexpr const char* kOwnText = "not the export's to touch";

// Something that was at a temporary name before the export began.
enum class Planted { Folder, LinkOutside, PlainFile, DanglingLink };

const char* PlantedTitle(Planted kind) {
  switch (kind) {
    case Planted::Folder: return "Folder";
    case Planted::LinkOutside: return "LinkOutside";
    case Planted::PlainFile: return "PlainFile";
    case Planted::DanglingLink: return "DanglingLink";
  }
  return "";
}

void PrintTo(Planted kind, std::ostream* os) { *os << PlantedTitle(kind); }

// Plants `kind` at `path`; a link points into `outside`, a folder that is not the
// output folder.
void Plant(Planted kind, const fs::path& path, const fs::path& outside) {
  const fs::path target = outside / ("target-of" + path.filename().string());
  switch (kind) {
    case Planted::Folder:
      fs::create_directory(path);
      WriteText(path / "inside.txt", kOwnText);
      break;
    case Planted::LinkOutside:
      WriteText(target, kOwnText);
      fs::create_symlink(target, path);
      break;
    case Planted::PlainFile: WriteText(path, kOwnText); break;
    case Planted::DanglingLink:
      fs::create_symlink(target, path);  // following it would create the target
      break;
  }
}

// Checks that what Plant put at `path` is there as it was, and its link target too.
void ExpectUntouched(Planted kind, const fs::path& path, const fs::path& outside) {
  SCOPED_TRACE(path.filename().string());
  const fs::path target = outside / ("target-of" + path.filename().string());
  const fs::file_type type = fs::symlink_status(path).type();
  switch (kind) {
    case Planted::Folder:
      ASSERT_EQ(type, fs::file_type::directory);
      EXPECT_EQ(ListFolder(path), Strings{"inside.txt"});
      EXPECT_EQ(ReadText(path / "inside.txt"), kOwnText);
      break;
    case Planted::LinkOutside:
      ASSERT_EQ(type, fs::file_type::symlink);
      EXPECT_EQ(fs::read_symlink(path), target);
      EXPECT_EQ(fs::symlink_status(target).type(), fs::file_type::regular);
      EXPECT_EQ(ReadText(target), kOwnText);
      break;
    case Planted::PlainFile:
      ASSERT_EQ(type, fs::file_type::regular);
      EXPECT_EQ(ReadText(path), kOwnText);
      break;
    case Planted::DanglingLink:
      ASSERT_EQ(type, fs::file_type::symlink);
      EXPECT_EQ(fs::read_symlink(path), target);
      EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
      break;
  }
}

// Symbolic links need rights of their own on Windows; there the names are taken by
// files and folders.
#ifdef _WIN32
constexpr Planted kAllPlanted[] = {Planted::Folder, Planted::PlainFile};
#else
constexpr Planted kAllPlanted[] = {Planted::Folder, Planted::LinkOutside, Planted::PlainFile,
                                   Planted::DanglingLink};
#endif

std::string PlantedName(const testing::TestParamInfo<Planted>& info) {
  return PlantedTitle(info.param);
}

// CFSNormal writes only files it creates: a path at which anything stands is refused
// and stays as it was.
class NewFileOnly : public testing::TestWithParam<Planted> {
 protected:
  TempDir m_dir;
};

TEST_P(NewFileOnly, ExistingPathIsRefused) {
  const fs::path path = m_dir / "taken.avi";
  Plant(GetParam(), path, m_dir.Path());
  CFSNormal file(false);
  EXPECT_FALSE(file.Open(path, "wb"));
  EXPECT_FALSE(file.IsOpen());
  ExpectUntouched(GetParam(), path, m_dir.Path());
}

INSTANTIATE_TEST_SUITE_P(Planted, NewFileOnly, testing::ValuesIn(kAllPlanted), PlantedName);

TEST(NewFile, CreatedWhenNothingIsThere) {
  TempDir dir;
  const fs::path path = dir / "new.avi";
  CFSNormal file(true);
  ASSERT_TRUE(file.Open(path, "wb"));
  EXPECT_EQ(file.Write("RIFF", 4), 4);
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(ReadText(path), "RIFF");
  // Written once: a second open of the same path is refused and keeps the bytes.
  EXPECT_FALSE(file.Open(path, "wb"));
  EXPECT_EQ(ReadText(path), "RIFF");
}

TEST(NewFile, OnlyWritingIsOffered) {
  TempDir dir;
  for (const char* mode : {"rb", "ab", "r+b", "w"}) {
    CFSNormal file(false);
    EXPECT_FALSE(file.Open(dir / mode, mode)) << mode;
  }
  EXPECT_TRUE(ListFolder(dir.Path()).empty());
}

// The first name is the one the recorder tool's exports have always used; a leading dot
// hides it on POSIX, the hidden attribute on Windows.
TEST(TemporaryName, BesideTheFinalFile) {
#ifdef _WIN32
  const std::string hide;
#else
  const std::string hide = ".";
#endif
  const fs::path final = fs::path("out") / "E1_F.avi";
  EXPECT_EQ(TemporaryPathFor(final, 0), fs::path("out") / (hide + "E1_F.avi.part"));
  EXPECT_EQ(TemporaryPathFor(final, 1), fs::path("out") / (hide + "E1_F.avi.1.part"));
  EXPECT_EQ(TemporaryPathFor(final, 99), fs::path("out") / (hide + "E1_F.avi.99.part"));
}

// The small test card's first recording exported into `out`, with something planted
// at the first temporary name of each camera file.
class PlantedTemporaryName : public StandInCardTest, public testing::WithParamInterface<Planted> {
 protected:
  void SetUp() override {
    // A copy of the card, so a test may pull it.
    fs::copy_file(TestDataDir() / "small-card.img", m_card);
    UseCardImage(m_card);
    fs::create_directory(m_out);
    fs::create_directory(m_outside);
    for (const char* camera : {"_F", "_R"}) {
      Plant(GetParam(), TemporaryName(camera), m_outside);
    }
  }

  static std::string FinalName(const char* camera) {
    return std::string(kRecording) + camera + ".avi";
  }
  // The usual temporary name, the one a crash or an older export may have left.
  fs::path TemporaryName(const char* camera) const {
    return TemporaryPathFor(m_out / FinalName(camera), 0);
  }
  Strings PlantedNames() const {
    return {TemporaryName("_F").filename().u8string(), TemporaryName("_R").filename().u8string()};
  }

  RecordingResult Convert(VFileSystem* frontFile = nullptr, VFileSystem* rearFile = nullptr) {
    CAVIWriter front(frontFile), rear(rearFile);
    return ConvertOne(m_lib, front, rear, m_out, kRecording);
  }

  void ExpectPlantedUntouched() {
    for (const char* camera : {"_F", "_R"})
      ExpectUntouched(GetParam(), TemporaryName(camera), m_outside);
  }

  fs::path m_out = m_dir / "out";
  fs::path m_outside = m_dir / "outside";
};

TEST_P(PlantedTemporaryName, ExportSucceedsBesideIt) {
  const RecordingResult result = Convert();
  ASSERT_EQ(result.outcome, RecordingOutcome::Saved) << result.detail;
  EXPECT_EQ(result.files,
            (std::vector<fs::path>{m_out / FinalName("_F"), m_out / FinalName("_R")}));
  // The export's own temporary files were renamed into place; nothing else was added.
  Strings expected = PlantedNames();
  expected.insert(expected.end(), {FinalName("_F"), FinalName("_R")});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ListFolder(m_out), expected);
  ExpectPlantedUntouched();
  const long frames =
      static_cast<long>(SplitAccessUnits(ReadBytes(TestDataDir() / "media" / "front.h264")).size());
  ExpectPlayableAvi(m_out / FinalName("_F"), {320, 240, frames});
  ExpectPlayableAvi(
      m_out / FinalName("_R"),
      {160, 120,
       static_cast<long>(
           SplitAccessUnits(ReadBytes(TestDataDir() / "media" / "rear.h264")).size())});
}

// A disk that fills up during the recording: the export removes the temporary files it
// created and nothing else.
TEST_P(PlantedTemporaryName, FullDiskRemovesOnlyTheExportsOwnFiles) {
  auto budget = std::make_shared<DiskBudget>(DiskBudget{4000});
  testing::internal::CaptureStderr();
  const RecordingResult result = Convert(new LimitedFile(budget), new LimitedFile(budget));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(result.outcome, RecordingOutcome::Failed);
  EXPECT_THAT(result.detail, HasSubstr("No space left on device"));
  EXPECT_TRUE(result.files.empty());
  EXPECT_EQ(ListFolder(m_out), PlantedNames());
  ExpectPlantedUntouched();
}

// The card pulled in the middle of the recording: what was read moves from the export's
// own temporary files to partial names, and nothing planted is touched.
TEST_P(PlantedTemporaryName, CardPulledMovesOnlyTheExportsOwnFiles) {
  auto trigger = std::make_shared<WriteTrigger>();
  trigger->pathPart = "_F.avi";
  trigger->afterBytes = 2000;
  trigger->action = [this] { fs::rename(m_card, m_card.string() + ".pulled"); };
  const RecordingResult result = Convert(new TriggeringFile(trigger));
  ASSERT_TRUE(trigger->fired);
  EXPECT_EQ(result.outcome, RecordingOutcome::CutShort) << result.detail;
  EXPECT_TRUE(result.files.empty());
  // Pulled before the rear camera's first frame: the front file alone was begun.
  const std::string partial = std::string(kRecording) + "-partial_F.avi";
  EXPECT_EQ(result.partialFiles, std::vector<fs::path>{m_out / partial});
  Strings expected = PlantedNames();
  expected.push_back(partial);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ListFolder(m_out), expected);
  ExpectPlantedUntouched();
}

INSTANTIATE_TEST_SUITE_P(Planted, PlantedTemporaryName, testing::ValuesIn(kAllPlanted),
                         PlantedName);

// Every temporary name the export may try is taken: the recording fails at once with its
// reason, keeps no file, and all of the names stay as they were.
class EveryTemporaryNameTaken : public StandInCardTest {};

TEST_F(EveryTemporaryNameTaken, RecordingFailsAndTouchesNone) {
  UseCardImage(TestDataDir() / "small-card.img");
  const fs::path out = m_dir / "out";
  fs::create_directory(out);
  const fs::path finalFront = out / (std::string(kRecording) + "_F.avi");
  for (int attempt = 0; attempt < 100; ++attempt)
    WriteText(TemporaryPathFor(finalFront, attempt), kOwnText);
  const Strings before = ListFolder(out);

  CAVIWriter front, rear;
  testing::internal::CaptureStderr();
  const RecordingResult result = ConvertOne(m_lib, front, rear, out, kRecording);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(result.outcome, RecordingOutcome::Failed);
  EXPECT_THAT(result.detail,
              HasSubstr(std::string(kRecording) + "_F.avi: no temporary file could be created"));
  EXPECT_FALSE(fs::exists(finalFront));
  // The recording stopped when its front file could not be made: no rear file either,
  // and none of the names taken changed.
  EXPECT_EQ(ListFolder(out), before);
  for (int attempt = 0; attempt < 100; ++attempt) {
    EXPECT_EQ(ReadText(TemporaryPathFor(finalFront, attempt)), kOwnText) << attempt;
  }
}

// Another export creates the file at the name the moment before this one does, as two
// exports of the same recording into one folder at once do: the first Open of this file
// finds the name taken.
class TakenJustBefore : public CFSNormal {
 public:
  bool Open(const fs::path& path, const char* mode) override {
    if (!m_raced) {
      m_raced = true;
      m_racedPath = path;
      WriteText(path, kOwnText);
    }
    return CFSNormal::Open(path, mode);
  }
  fs::path RacedPath() const { return m_racedPath; }

 private:
  bool m_raced = false;
  fs::path m_racedPath;
};

class NameTakenInBetween : public StandInCardTest {};

// The export takes the next name and saves the recording whole; the other export's file
// stays as it is, and no other file is made.
TEST_F(NameTakenInBetween, ExportTakesTheNextName) {
  UseCardImage(TestDataDir() / "small-card.img");
  const fs::path out = m_dir / "out";
  fs::create_directory(out);
  auto* frontFile = new TakenJustBefore;
  auto* rearFile = new TakenJustBefore;
  CAVIWriter front(frontFile), rear(rearFile);
  const RecordingResult result = ConvertOne(m_lib, front, rear, out, kRecording);
  ASSERT_EQ(result.outcome, RecordingOutcome::Saved) << result.detail;

  const std::string frontName = std::string(kRecording) + "_F.avi";
  const std::string rearName = std::string(kRecording) + "_R.avi";
  EXPECT_EQ(frontFile->RacedPath(), TemporaryPathFor(out / frontName, 0));
  EXPECT_EQ(rearFile->RacedPath(), TemporaryPathFor(out / rearName, 0));
  Strings expected = {frontName, rearName, frontFile->RacedPath().filename().u8string(),
                      rearFile->RacedPath().filename().u8string()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ListFolder(out), expected);
  EXPECT_EQ(ReadText(frontFile->RacedPath()), kOwnText);
  EXPECT_EQ(ReadText(rearFile->RacedPath()), kOwnText);
  const auto framesOf = [](const char* media) {
    return static_cast<long>(SplitAccessUnits(ReadBytes(TestDataDir() / "media" / media)).size());
  };
  ExpectPlayableAvi(out / frontName, {320, 240, framesOf("front.h264")});
  ExpectPlayableAvi(out / rearName, {160, 120, framesOf("rear.h264")});
}

// A file that cannot be created for any reason but a taken name fails the recording
// with the system's own reason, not with the temporary names.
struct UncreatableFolder {
  const char* title;
  std::function<fs::path(const fs::path& dir)> make;  // the output folder, under `dir`
#ifndef _WIN32
  int error;  // errno of the create
#endif
};

class FileCannotBeCreated : public StandInCardTest,
                            public testing::WithParamInterface<UncreatableFolder> {};

TEST_P(FileCannotBeCreated, SaysTheSystemsReason) {
  UseCardImage(TestDataDir() / "small-card.img");
  const fs::path work = m_dir / "work";
  fs::create_directory(work);
  const fs::path out = GetParam().make(work);
  const Strings before = ListFolder(work);

  CAVIWriter front, rear;
  testing::internal::CaptureStderr();
  const RecordingResult result = ConvertOne(m_lib, front, rear, out, kRecording);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(result.outcome, RecordingOutcome::Failed);
  EXPECT_THAT(result.detail,
              HasSubstr(std::string(kRecording) + "_F.avi: cannot create the file: "));
  EXPECT_THAT(result.detail, testing::Not(HasSubstr("temporary")));
#ifndef _WIN32
  EXPECT_THAT(result.detail, HasSubstr(std::strerror(GetParam().error)));
#endif
  EXPECT_TRUE(result.files.empty());
  EXPECT_EQ(ListFolder(work), before);
}

const UncreatableFolder kUncreatableFolders[] = {
    {"FileInThePath",
     [](const fs::path& dir) {
       WriteText(dir / "file", kOwnText);
       return dir / "file" / "out";
     },
#ifndef _WIN32
     ENOTDIR
#endif
    },
    {"NameTooLong",
     [](const fs::path& dir) {
       // One folder name longer than any file system takes.
       return dir / std::string(300, 'd');
     },
#ifndef _WIN32
     ENAMETOOLONG
#endif
    },
};

INSTANTIATE_TEST_SUITE_P(Folders, FileCannotBeCreated, testing::ValuesIn(kUncreatableFolders),
                         [](const testing::TestParamInfo<UncreatableFolder>& info) {
                           return std::string(info.param.title);
                         });

#ifndef _WIN32
// A folder that cannot be entered: its permissions let nobody in (the superuser, who
// enters it all the same, has no such folder).
TEST_F(FileCannotBeCreated, FolderThatCannotBeEnteredSaysSo) {
  UseCardImage(TestDataDir() / "small-card.img");
  const fs::path out = m_dir / "out";
  fs::create_directory(out);
  fs::permissions(out, fs::perms::none);
  if (::access(out.c_str(), X_OK) == 0) {
    fs::permissions(out, fs::perms::owner_all);
    GTEST_SKIP() << "this user enters every folder";
  }
  CAVIWriter front, rear;
  testing::internal::CaptureStderr();
  const RecordingResult result = ConvertOne(m_lib, front, rear, out, kRecording);
  testing::internal::GetCapturedStderr();
  fs::permissions(out, fs::perms::owner_all);
  EXPECT_EQ(result.outcome, RecordingOutcome::Failed);
  EXPECT_THAT(result.detail, HasSubstr(std::string(kRecording) +
                                       "_F.avi: cannot create the file: " + std::strerror(EACCES)));
  EXPECT_TRUE(ListFolder(out).empty());
}
#endif

}  // namespace
