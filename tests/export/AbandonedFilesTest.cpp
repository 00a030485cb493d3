// Temporary files a killed export left behind: the next export into the folder removes
// those of the export's own naming that nothing holds and that are old, and leaves
// everything else exactly as it was: a file a running export holds, a file just
// created, a folder or a link at such a name, any other name.

#include <algorithm>
#include <chrono>
#include <csignal>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

#include "ExportTestSupport.h"
#include "export/ExportJob.h"
#include "export/TemporaryNames.h"
#include "platform/OutputFile.h"
#include "tests/support/BuildFolders.h"
#include "tests/support/Files.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

using namespace exporttest;
using namespace testsupport;
using Strings = std::vector<std::string>;

namespace {

constexpr const char* kRecording = "E20261215_101500";  // of the small test card
constexpr const char* kOwnText = "not the export's to touch";
constexpr auto kLongAgo = std::chrono::minutes(10);
// Ends a process at once, as a kill or a power cut ends an export: Windows ends any
// signal but Ctrl+Break's with TerminateProcess.
#ifdef _WIN32
constexpr int kKill = SIGTERM;
#else
constexpr int kKill = SIGKILL;
#endif

void DateBack(const fs::path& path) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - kLongAgo);
}

fs::path TemporaryName(const std::string& finalName, int attempt = 0) {
  return TemporaryPathFor(fs::u8path(finalName), attempt).filename();
}

// What stands at a name in the folder before the sweep.
enum class Kind { OldFile, NewFile, OldFolder, OldLinkToOldFile };

struct Planting {
  const char* title;
  fs::path name;
  Kind kind;
  bool removed;
};

std::vector<Planting> Plantings() {
  std::vector<Planting> plantings = {
      {"OldUnheldFile", TemporaryName("E1_F.avi"), Kind::OldFile, true},
      {"OldUnheldLaterAttempt", TemporaryName("E1-E3.mp4", 7), Kind::OldFile, true},
      {"OldUnheldRearMp4", TemporaryName("R2_R.mp4", 1), Kind::OldFile, true},
      {"JustCreated", TemporaryName("E2_F.avi"), Kind::NewFile, false},
      {"FolderAtTheName", TemporaryName("E3_F.avi"), Kind::OldFolder, false},
      {"NoExportExtension", TemporaryName("E4_F.txt"), Kind::OldFile, false},
      {"NoCategoryLetter", TemporaryName("holiday.mp4"), Kind::OldFile, false},
      {"NotTheSchemesNumber", TemporaryName("E5_F.avi.01"), Kind::OldFile, false},
      {"FinalName", "E6_F.avi", Kind::OldFile, false},
      {"OtherProgramsPart", "E7_F.avi.part.bak", Kind::OldFile, false},
  };
#ifndef _WIN32  // links need rights of their own on Windows
  plantings.push_back({"LinkAtTheName", TemporaryName("E8_F.avi"), Kind::OldLinkToOldFile, false});
#endif
  return plantings;
}

class AbandonedFiles : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(m_out);
    fs::create_directory(m_outside);
  }

  void Plant(const Planting& planting) {
    const fs::path path = m_out / planting.name;
    switch (planting.kind) {
      case Kind::OldFile:
        WriteText(path, kOwnText);
        DateBack(path);
        break;
      case Kind::NewFile: WriteText(path, kOwnText); break;
      case Kind::OldFolder:
        fs::create_directory(path);
        WriteText(path / "inside.txt", kOwnText);
        DateBack(path / "inside.txt");
        {
          // The C++ library cannot date a folder on Windows; a folder is left whatever its age.
          std::error_code ec;
          fs::last_write_time(path, fs::file_time_type::clock::now() - kLongAgo, ec);
        }
        break;
      case Kind::OldLinkToOldFile: {
        const fs::path target = m_outside / planting.name;
        WriteText(target, kOwnText);
        DateBack(target);
        fs::create_symlink(target, path);
        break;
      }
    }
  }

  void ExpectUntouched(const Planting& planting) {
    SCOPED_TRACE(planting.title);
    const fs::path path = m_out / planting.name;
    switch (planting.kind) {
      case Kind::OldFile:
      case Kind::NewFile: EXPECT_EQ(ReadText(path), kOwnText); break;
      case Kind::OldFolder: EXPECT_EQ(ReadText(path / "inside.txt"), kOwnText); break;
      case Kind::OldLinkToOldFile:
        EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::symlink);
        EXPECT_EQ(ReadText(m_outside / planting.name), kOwnText);
        break;
    }
  }

  TempDir m_dir;
  fs::path m_out = m_dir / "out";
  fs::path m_outside = m_dir / "outside";
};

TEST_F(AbandonedFiles, OnlyOldUnheldTemporaryFilesOfExportNamesGo) {
  const std::vector<Planting> plantings = Plantings();
  Strings expected;
  int removable = 0;
  for (const Planting& planting : plantings) {
    Plant(planting);
    if (planting.removed) {
      ++removable;
    } else {
      expected.push_back(planting.name.u8string());
    }
  }
  std::sort(expected.begin(), expected.end());

  EXPECT_EQ(RemoveAbandonedTemporaryFiles(m_out), removable);
  EXPECT_EQ(ListFolder(m_out), expected);
  for (const Planting& planting : plantings) {
    if (!planting.removed) ExpectUntouched(planting);
  }
  // Whatever is left stays at the next sweep too.
  EXPECT_EQ(RemoveAbandonedTemporaryFiles(m_out), 0);
  EXPECT_EQ(ListFolder(m_out), expected);
}

TEST_F(AbandonedFiles, NamesOfTheSchemeLeadBackToTheirFinalName) {
  for (const char* finalName : {"E1_F.avi", "E1-E3.mp4", "R2_R.mp4", "name.with.dots.avi"}) {
    for (int attempt : {0, 1, 12, 99}) {
      EXPECT_EQ(FinalNameOfTemporary(TemporaryName(finalName, attempt)), fs::u8path(finalName))
          << finalName << " " << attempt;
    }
  }
  for (const char* other : {"E1_F.avi", ".part", "E1_F.avi.part.bak", "dir/E1_F.avi.part"}) {
    EXPECT_EQ(FinalNameOfTemporary(fs::u8path(other)), std::nullopt) << other;
  }
}

// A running export holds its temporary file: a writer in another process, stopped
// with its file open and old, keeps it from every sweep; killed, it leaves the file
// to the next one.
TEST_F(AbandonedFiles, FileHeldByAnotherProcessStaysUntilItIsKilled) {
  const fs::path held = m_out / TemporaryName("E1_F.avi");
  BackgroundProcess writer({KOLVEX_HOLD_TEMPORARY_FILE, held.u8string(), "600"});
  ASSERT_TRUE(WaitUntil([&] { return writer.Output().find("held") != std::string::npos; }))
      << writer.Errors();

  EXPECT_EQ(RemoveAbandonedTemporaryFiles(m_out), 0);
  EXPECT_TRUE(fs::exists(held));
  EXPECT_FALSE(RemoveAbandonedFile(held, std::chrono::seconds(0)));
  EXPECT_TRUE(fs::exists(held));

  writer.Signal(kKill);
  writer.Wait();
  EXPECT_EQ(RemoveAbandonedTemporaryFiles(m_out), 1);
  EXPECT_TRUE(ListFolder(m_out).empty());
}

// A file this process is writing is held the same way.
TEST_F(AbandonedFiles, FileOpenInThisProcessStays) {
  const fs::path path = m_out / TemporaryName("E1_F.avi");
  CFSNormal file(false);
  ASSERT_TRUE(file.Open(path, "wb"));
  EXPECT_EQ(file.Write("RIFF", 4), 4);
  EXPECT_FALSE(RemoveAbandonedFile(path, std::chrono::seconds(0)));
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(ReadText(path), "RIFF");
  EXPECT_TRUE(RemoveAbandonedFile(path, std::chrono::seconds(0)));
  EXPECT_FALSE(fs::exists(path));
}

// Every export starts with the sweep: the file a killed export of the same recording
// left goes, the one a running export holds stays, and the recording is saved whole.
class ExportAfterKilledOne : public StandInCardTest {};

TEST_F(ExportAfterKilledOne, RemovesWhatItLeftAndSavesTheRecording) {
  UseCardImage(TestDataDir() / "small-card.img");
  const fs::path out = m_dir / "out";
  fs::create_directory(out);
  const std::string front = std::string(kRecording) + "_F.avi";
  const std::string rear = std::string(kRecording) + "_R.avi";
  const fs::path left = out / TemporaryName(front);
  WriteText(left, kOwnText);
  DateBack(left);
  const fs::path held = out / TemporaryName(rear, 3);
  BackgroundProcess writer({KOLVEX_HOLD_TEMPORARY_FILE, held.u8string(), "600"});
  ASSERT_TRUE(WaitUntil([&] { return writer.Output().find("held") != std::string::npos; }))
      << writer.Errors();

  ExportProgress progress;
  const ExportReport report = Export(m_lib, ListedByName({kRecording}), Settings(out), progress);
  ASSERT_EQ(report.recordings.size(), 1u);
  EXPECT_EQ(report.recordings[0].outcome, RecordingOutcome::Saved) << report.recordings[0].detail;
  Strings expected = {held.filename().u8string(), front, rear};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ListFolder(out), expected);
  const auto framesOf = [](const char* media) {
    return static_cast<long>(SplitAccessUnits(ReadBytes(TestDataDir() / "media" / media)).size());
  };
  ExpectPlayableAvi(out / front, {320, 240, framesOf("front.h264")});
  ExpectPlayableAvi(out / rear, {160, 120, framesOf("rear.h264")});
}

}  // namespace
