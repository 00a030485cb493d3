// kolvex-cli export end to end: the demo card exported whole and every file read back
// by ffprobe and decoded by ffmpeg; the choice of recordings and the exit statuses.

#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/RecordingListing.h"
#include "device/RuvBinding.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/support/BuildFolders.h"
#include "tests/support/CardImages.h"
#include "tests/support/CliRun.h"
#include "tests/support/Files.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using namespace exporttest;
using namespace testsupport;
using testing::HasSubstr;
using Strings = std::vector<std::string>;

namespace {

class ExportCommandTest : public testing::Test {
 protected:
  TempDir m_dir;
  fs::path m_out = m_dir / "exported";
};

// Every recording of the demo card, as the window lists it, through the command line.
TEST_F(ExportCommandTest, DemoCardExportsWhole) {
  const fs::path card = TestDataDir() / "demo-card.img";
  ASSERT_TRUE(fs::exists(card)) << "the demo card fixture did not run";
  const ProcessResult r = RunCliExport(card, {"--out", m_out.string(), "--all"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("Saved "));

  ScopedEnv cardEnv("RUVLIB_CARD", card.string());
  CRuvLib lib;
  ASSERT_EQ(lib.Load(BinDir().string()), 1) << lib.LastError();
  PartitionSizes partitions;
  RecordingListing listing;
  ASSERT_EQ(LoadRecordingListing(lib, partitions, listing), ListingResult::Loaded);

  size_t expectedFiles = 0;
  for (size_t category = 0; category < 4; ++category) {
    for (const RecordingRow& row : listing.categories[category].rows) {
      FileInfoRecord info;
      info.Clear();
      ASSERT_EQ(lib.GetFileInfo(static_cast<uint8_t>(*CategoryFromLetter(row.rawName[0])),
                                row.rawName.c_str(), &info),
                1);
      for (int camera : {FileInfoRecord::kFront, FileInfoRecord::kRear}) {
        if (info.count(camera) == 0) continue;
        ++expectedFiles;
        const fs::path file = m_out / (row.name + (camera == 0 ? "_F.avi" : "_R.avi"));
        ASSERT_TRUE(fs::exists(file)) << file;
        ExpectPlayableAvi(file, {info.width(camera), info.height(camera), info.count(camera)});
      }
    }
  }
  EXPECT_GT(expectedFiles, 0u);
  EXPECT_EQ(ListFolder(m_out).size(), expectedFiles);  // and no temporary file left
}

struct SelectionCase {
  const char* title;
  Strings arguments;
  int status;
  Strings files;  // in the output folder afterwards; empty: the folder is not made
};

TEST_F(ExportCommandTest, ChoosesRecordingsAndReportsStatus) {
  const std::string recording = "  frame ch=0 kind=1 flag=1 data=0000000167F0\n";
  const fs::path card =
      MakeCard(m_dir.Path(),
               "recording 0 E0001\n" + recording +      //
                   "recording 1 R0002\n" + recording +  //
                   "recording 1 R0003\n" + recording +  //
                   "recording 3 M0004\n" + recording +  //
                   "recording 4 E0005\n" + recording +  // hidden list, shown under E
                   "recording 2 P0006\n  end 0\n" + recording);
  const SelectionCase cases[] = {
      {"by name", {"R0003", "E0005"}, 0, {"E0005_F.avi", "R0003_F.avi"}},
      {"one list", {"--category", "R"}, 0, {"R0002_F.avi", "R0003_F.avi"}},
      {"unknown name", {"E0001", "E0404"}, 4, {}},
      {"a recording cut short", {"--category", "P"}, 1, {"P0006-partial_F.avi"}},
      {"all lists",
       {"--all"},
       1,
       {"E0001_F.avi", "E0005_F.avi", "M0004_F.avi", "P0006-partial_F.avi", "R0002_F.avi",
        "R0003_F.avi"}},
  };
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.title);
    fs::remove_all(m_out);
    Strings arguments = {"--out", m_out.string()};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ProcessResult r = RunCliExport(card, arguments);
    EXPECT_EQ(r.exitCode, c.status) << r.out << r.err;
    if (c.files.empty()) {
      EXPECT_TRUE(ListFolder(m_out).empty());
    } else {
      EXPECT_EQ(ListFolder(m_out), c.files);
    }
    if (c.status == 1) {
      EXPECT_THAT(r.err,
                  HasSubstr("P0006: cut short: the device library delivered nothing usable"));
      EXPECT_EQ(r.out.find("P0006"), std::string::npos) << "never listed as saved: " << r.out;
    }
    if (c.status == 4) {
      EXPECT_THAT(r.err, HasSubstr("No recording named \"E0404\""));
    }
  }
}

// A recording saved with frames left out keeps its file but is no clean save: the
// summary lists it and the exit status says not everything was saved.
TEST_F(ExportCommandTest, IncompleteRecordingIsListedAndFails) {
  const fs::path card = MakeCard(m_dir.Path(),
                                 "recording 0 E0001\n"
                                 "  frame ch=0 kind=1 flag=1 data=0000000167F0\n"
                                 "  frame ch=0 kind=1 flag=0 data=0000000141F1 size=2000000\n"
                                 "recording 0 E0002\n"
                                 "  frame ch=0 kind=1 flag=1 data=0000000167F0\n");
  const ProcessResult r = RunCliExport(card, {"--out", m_out.string(), "--all"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("Saved 1 of 2 recordings"));
  EXPECT_THAT(r.out, HasSubstr((m_out / "E0001_F.avi").string()));
  EXPECT_THAT(
      r.err, HasSubstr("E0001: not saved whole: 1 frame(s) with an impossible size were left out"));
  EXPECT_EQ(ListFolder(m_out), (Strings{"E0001_F.avi", "E0002_F.avi"}));
}

// kolvex-cli follows the user's locale: our own messages in Japanese from the catalog
// beside the program, the device library's fixed texts unchanged.
TEST_F(ExportCommandTest, MessagesFollowTheLocale) {
  const fs::path card = MakeCard(m_dir.Path(),
                                 "recording 0 E0001\n"
                                 "  frame ch=0 kind=1 flag=1 data=0000000167F0\n"
                                 "  frame ch=0 kind=1 flag=0 data=0000000141F1 size=-5\n"
                                 "recording 0 E0002\n  end 0\n"
                                 "  frame ch=0 kind=1 flag=1 data=0000000167F0\n");
  ProcessResult r = RunCliExport(card, {"--out", m_out.string(), "--all"}, "ja_JP.UTF-8");
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("0 件の映像を保存しました（全 2 件）: " + m_out.string()));
  EXPECT_THAT(r.err,
              HasSubstr("E0001: 一部のみ保存: サイズがありえない 1 個のフレームを除きました"));
  EXPECT_THAT(
      r.err,
      HasSubstr("E0002: 途中で終了: デバイスライブラリが映像を終えないまま、100000 回続けて"));
  EXPECT_THAT(r.err, HasSubstr("読み込んだ分を E0002-partial_F.avi として残しました"));

  r = RunCliExport(card, {"--out", m_out.string(), "E0404"}, "ja_JP.UTF-8");
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_THAT(r.err, HasSubstr("カードに「E0404」という映像はありません。"));

  r = RunCliExport(m_dir / "missing.img", {"--all"}, "ja_JP.UTF-8");
  EXPECT_EQ(r.exitCode, 3);
  // Our own words, not the window's fixed text with its '?'; the stand-in says what it reads.
  EXPECT_THAT(r.err, testing::StartsWith("SDカードを認識できません。\n"));
  EXPECT_THAT(r.err, HasSubstr("代替のデバイスライブラリが読み込まれています"));

  r = RunCliExport(card, {"--out", m_out.string(), "--all"}, "en_US.UTF-8");
  EXPECT_THAT(r.out, HasSubstr("Saved 0 of 2 recordings in "));
  EXPECT_THAT(r.err, HasSubstr("E0001: not saved whole: 1 frame(s) with an impossible size"));
}

// A name from the card reaches the terminal without its control characters.
TEST_F(ExportCommandTest, HostileNameIsRefusedAndShownSafely) {
  const fs::path card = MakeCard(m_dir.Path(),
                                 "recording 0 E\\x1b[2J\n"
                                 "  frame ch=0 kind=1 flag=1 data=0000000167F0\n");
  const ProcessResult r = RunCliExport(card, {"--out", m_out.string(), "--all"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("E\\x1B[2J: refused: the name holds a control character"));
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  EXPECT_TRUE(ListFolder(m_out).empty());
}

// --skip-existing passes over each recording whose files are all in the folder (the
// front file alone when the rear camera has no video) and leaves those files untouched;
// a recording with a file missing is exported again.
TEST_F(ExportCommandTest, SkipExistingPassesOverSavedRecordings) {
  const std::string front = "  frame ch=0 kind=1 flag=1 data=0000000167F0\n";
  const std::string rear = "  frame ch=1 kind=1 flag=1 data=0000000167B0\n";
  const fs::path card = MakeCard(m_dir.Path(), "recording 0 E0001\n" + front + rear +  //
                                                   "recording 1 R0002\n" + front +     //
                                                   "recording 1 R0003\n" + front + rear);
  fs::create_directory(m_out);
  for (const char* file : {"E0001_F.avi", "E0001_R.avi", "R0002_F.avi", "R0003_F.avi"}) {
    WriteText(m_out / file, "saved before");
  }
  const Strings skip = {"--out", m_out.string(), "--all", "--skip-existing"};

  ProcessResult r = RunCliExport(card, skip);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("skipped:\n  E0001\n  R0002\nSaved 1 of 1 recordings"));
  EXPECT_EQ(ListFolder(m_out),
            (Strings{"E0001_F.avi", "E0001_R.avi", "R0002_F.avi", "R0003_F.avi", "R0003_R.avi"}));
  for (const char* file : {"E0001_F.avi", "E0001_R.avi", "R0002_F.avi"}) {
    EXPECT_EQ(ReadBytes(m_out / file).size(), std::string("saved before").size()) << file;
  }
  EXPECT_EQ(ReadAviChunks(m_out / "R0003_F.avi").size(), 1u);

  r = RunCliExport(card, skip);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("Nothing to export: every chosen recording is already saved."));

  // Without the flag everything is exported again.
  r = RunCliExport(card, {"--out", m_out.string(), "--all"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(ReadAviChunks(m_out / "E0001_F.avi").size(), 1u);
}

// A recording the library ends before the frames its record lists: never reported or
// listed as saved, exit status 1, what was read named on standard error under its
// partial name, and a second --skip-existing run tries it again beside the first part.
TEST_F(ExportCommandTest, RecordingCutShortIsTriedAgain) {
  MediaStreams twoSeconds;
  twoSeconds.maxSeconds = 2;
  const std::string cut = "E20261215_101500";
  const fs::path card =
      MakeCard(m_dir.Path(), MediaRecording(0, cut, twoSeconds) + "  count 60 40\n  end 2\n" +
                                 MediaRecording(1, "R0002", twoSeconds));
  const Strings skip = {"--out", m_out.string(), "--all", "--skip-existing", "--format", "mp4"};

  ProcessResult r = RunCliExport(card, skip);
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_EQ(r.out, "Saved 1 of 2 recordings in " + m_out.string() + "\n  " +
                       (m_out / "R0002_F.mp4").string() + "\n  " +
                       (m_out / "R0002_R.mp4").string() + "\n");
  EXPECT_THAT(r.err, HasSubstr(cut +
                               ": cut short: the device library ended the recording (result "
                               "2) before every camera had delivered the frames the card "
                               "lists; 2 s of 4 s read; kept as " +
                               cut + "-partial_F.mp4, " + cut + "-partial_R.mp4\n"));
  EXPECT_THAT(r.err,
              HasSubstr("What was read of the recordings cut short, under partial names:\n  " +
                        (m_out / (cut + "-partial_F.mp4")).string() + "\n  " +
                        (m_out / (cut + "-partial_R.mp4")).string() + "\n"));
  EXPECT_GT(DecodedVideoFrames(m_out / (cut + "-partial_F.mp4")), 0);
  const std::vector<uint8_t> firstPart = ReadBytes(m_out / (cut + "-partial_F.mp4"));

  r = RunCliExport(card, skip);
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("skipped:\n  R0002\nSaved 0 of 1 recordings"));
  EXPECT_THAT(r.err, HasSubstr("kept as " + cut + "-partial-2_F.mp4, " + cut + "-partial-2_R.mp4"));
  EXPECT_EQ(ListFolder(m_out),
            (Strings{cut + "-partial-2_F.mp4", cut + "-partial-2_R.mp4", cut + "-partial_F.mp4",
                     cut + "-partial_R.mp4", "R0002_F.mp4", "R0002_R.mp4"}));
  EXPECT_EQ(ReadBytes(m_out / (cut + "-partial_F.mp4")), firstPart);
}

// Card names shaped like the names an export makes are refused and overwrite nothing: a
// recording named as the joined file of two others, one named as another's front camera
// MP4 (which its combined picture would replace).
TEST_F(ExportCommandTest, LookAlikeNamesOverwriteNothing) {
  const std::string frames = "  seconds 2\n  frame ch=0 kind=1 flag=1 data=0000000167F0\n";
  const fs::path card = MakeCard(
      m_dir.Path(), "recording 1 R20260103_080000\n" + frames + "recording 1 R20260103_080002\n" +
                        frames + "recording 1 R20260103_080000-R20260103_080002\n" + frames);
  ProcessResult r = RunCliExport(card, {"--out", m_out.string(), "--category", "R", "--join"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("Saved 2 of 3 recordings"));
  EXPECT_THAT(r.err, HasSubstr("R20260103_080000-R20260103_080002: refused: the name holds \"-\""));
  EXPECT_EQ(ListFolder(m_out), Strings{"R20260103_080000-R20260103_080002_F.avi"});
  EXPECT_EQ(ReadAviChunks(m_out / "R20260103_080000-R20260103_080002_F.avi").size(), 2u);
}

// A name the card lists twice: the device library serves its first recording both times,
// so the second is refused, never reported saved. A name typed twice is exported once.
TEST_F(ExportCommandTest, NameListedTwiceIsRefusedTheSecondTime) {
  const std::string frame = "  frame ch=0 kind=1 flag=1 data=0000000167F0\n";
  const fs::path card =
      MakeCard(m_dir.Path(), "recording 0 E0001\n" + frame + "recording 0 E0002\n" + frame +
                                 "recording 0 E0001\n" + frame + frame);
  ProcessResult r = RunCliExport(card, {"--out", m_out.string(), "--all"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("Saved 2 of 3 recordings"));
  EXPECT_THAT(r.err, HasSubstr("E0001: refused: the card lists this name twice, and the device "
                               "library serves only the first recording of that name\n"));
  EXPECT_EQ(ListFolder(m_out), (Strings{"E0001_F.avi", "E0002_F.avi"}));
  EXPECT_EQ(ReadAviChunks(m_out / "E0001_F.avi").size(), 1u);

  // Saved, yet never passed over: the fault is told again.
  r = RunCliExport(card, {"--out", m_out.string(), "--all", "--skip-existing"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("skipped:\n  E0002\nSaved 1 of 2 recordings"));

  r = RunCliExport(card, {"--out", m_out.string(), "E0002", "E0002"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("Saved 1 of 1 recordings"));
}

// Eabc is saved and EABC, its case twin, refused: never then counted as saved, on any
// disk, and no job writes its files beside Eabc's. A link at a final name is no saved
// file either.
TEST_F(ExportCommandTest, SkipExistingCountsOnlyTheRecordingsOwnFiles) {
  const std::string frame = "  frame ch=0 kind=1 flag=1 data=0000000167F0\n";
  const fs::path card = MakeCard(m_dir.Path(), "recording 0 Eabc\n" + frame + "recording 0 EABC\n" +
                                                   frame + "recording 1 R0001\n" + frame);
  const Strings skip = {"--out", m_out.string(), "--all", "--skip-existing"};
  ProcessResult r = RunCliExport(card, skip);
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_THAT(r.err, HasSubstr("EABC: refused: Eabc_F.avi is already in the output folder"));

  r = RunCliExport(card, skip, "ja_JP.UTF-8");
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("  Eabc\n  R0001\n"));
  EXPECT_THAT(r.err, HasSubstr("EABC: 拒否: 出力フォルダーの Eabc_F.avi は、この映像のファイルと"
                               "名前が大文字・小文字だけ異なります。"));
  EXPECT_EQ(ListFolder(m_out), (Strings{"Eabc_F.avi", "R0001_F.avi"}));

#ifndef _WIN32
  fs::rename(m_out / "R0001_F.avi", m_dir / "elsewhere.avi");
  fs::create_symlink(m_dir / "elsewhere.avi", m_out / "R0001_F.avi");
  r = RunCliExport(card, {"--out", m_out.string(), "R0001", "--skip-existing"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("Saved 1 of 1 recordings"));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(m_out / "R0001_F.avi")));
#endif
}

// The lines a run wrote on standard error.
Strings Lines(const std::string& text) {
  Strings lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// --out names a folder several levels below any that exists: the whole path is made,
// and the files in it play.
TEST_F(ExportCommandTest, OutCreatesTheWholeMissingPath) {
  const fs::path card = TestDataDir() / "small-card.img";
  ASSERT_TRUE(fs::exists(card)) << "the small card is built with the tests";
  const fs::path out = m_dir / "a" / "b" / "c";
  const ProcessResult r = RunCliExport(card, {"--out", out.string(), "--category", "R"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  ASSERT_EQ(ListFolder(out), (Strings{"R20261215_102000_F.avi", "R20261215_102000_R.avi"}));
  const int widths[] = {320, 160};
  for (int camera : {0, 1}) {
    const fs::path file =
        out / (std::string("R20261215_102000") + (camera == 0 ? "_F.avi" : "_R.avi"));
    const std::vector<ProbedStream> streams = Probe(file);
    ASSERT_EQ(streams.size(), 3u) << file;
    EXPECT_EQ(streams[0].codecName, "h264");
    EXPECT_EQ(streams[0].width, widths[camera]);
    EXPECT_EQ(DecodeErrors(file), "") << file;
  }
}

// An output folder that cannot be made ends the export before it starts: one line that
// names the part of the path at fault (a file above it; a link to a folder that is gone,
// as a drive that is not attached leaves one; on Windows a drive that does not exist),
// in the user's language, status 1, nothing written.
TEST_F(ExportCommandTest, OutputFolderThatCannotBeMadeIsOneLine) {
  const fs::path card =
      MakeCard(m_dir.Path(), "recording 0 E0001\n  frame ch=0 kind=1 flag=1 data=0000000167F0\n");
  WriteText(m_dir / "a-file", "not a folder");
  struct Case {
    std::string out;
    std::string english;   // the reason after "Cannot create the output folder OUT: "
    std::string japanese;  // the reason after "出力フォルダー OUT を作成できません: "
  };
  const std::string aFile = (m_dir / "a-file").string();
  std::vector<Case> cases = {
      {(m_dir / "a-file" / "sub" / "dir").string(), aFile + " is a file, not a folder.",
       aFile + " はフォルダーではなくファイルです。"},
  };
#ifdef _WIN32
  for (char drive = 'Z'; drive >= 'D'; --drive) {
    const std::string root = std::string(1, drive) + ":\\";
    if (!fs::exists(root)) {
      const std::string name = std::string(1, drive) + ":";
      cases.push_back({root + "バックアップ\\sub", "there is no drive " + name + ".",
                       "ドライブ " + name + " がありません。"});
      break;
    }
  }
#else
  const fs::path gone = m_dir / "unplugged";
  fs::create_symlink(m_dir / "no-such-drive" / "backup", gone);
  cases.push_back({(gone / "バックアップ").string(), gone.string() + " does not exist.",
                   gone.string() + " がありません。"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    ProcessResult r = RunCliExport(card, {"--out", c.out, "--all"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(r.err, "Cannot create the output folder " + c.out + ": " + c.english + "\n");
    EXPECT_EQ(r.out, "");

    r = RunCliExport(card, {"--out", c.out, "--all"}, "ja_JP.UTF-8");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "出力フォルダー " + c.out + " を作成できません: " + c.japanese + "\n");
  }
  EXPECT_EQ(ReadText(m_dir / "a-file"), "not a folder");
  EXPECT_FALSE(fs::exists(m_dir / "no-such-drive"));
  EXPECT_FALSE(fs::exists(m_out));
}

// A folder standing at a recording's file name fails that recording before it is read,
// with one line naming the file; the other recordings are saved and nothing partial is
// left. The reason is Japanese in a Japanese locale, from the catalog beside the program.
TEST_F(ExportCommandTest, FolderAtAFileNameFailsOnlyThatRecording) {
  std::string manifest;
  for (const char* name : {"E0001", "E0002"}) {
    manifest += std::string("recording 0 ") + name + "\n";
    for (int i = 0; i < 50; ++i) {
      manifest += std::string("  frame ch=0 kind=1 flag=1 data=0000000167F0\n") +
                  "  frame ch=1 kind=1 flag=1 data=0000000167B0\n";
    }
  }
  const fs::path card = MakeCard(m_dir.Path(), manifest);
  fs::create_directories(m_out / "E0001_R.avi");
  const struct {
    const char* locale;
    const char* line;
  } cases[] = {
      {"C", "E0001: failed: E0001_R.avi: a folder stands at this name"},
      {"ja_JP.UTF-8", "E0001: 失敗: E0001_R.avi: この名前のフォルダーがあります"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    fs::remove(m_out / "E0002_F.avi");
    fs::remove(m_out / "E0002_R.avi");
    const ProcessResult r = RunCliExport(card, {"--out", m_out.string(), "--all"}, c.locale);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    // The progress lines, then the one line of the failed recording.
    EXPECT_EQ(Lines(r.err), (Strings{"[1/2] E0001 ...", "[2/2] E0002 ...", c.line})) << r.err;
    EXPECT_EQ(r.out.find("File is already closed"), std::string::npos) << r.out;
    EXPECT_EQ(ListFolder(m_out), (Strings{"E0001_R.avi", "E0002_F.avi", "E0002_R.avi"}));
    EXPECT_TRUE(fs::is_directory(m_out / "E0001_R.avi"));
    EXPECT_TRUE(ListFolder(m_out / "E0001_R.avi").empty());
    EXPECT_EQ(ReadAviChunks(m_out / "E0002_F.avi").size(), 50u);
  }
}

TEST_F(ExportCommandTest, NoCardIsStatusThree) {
  const ProcessResult r = RunCliExport(m_dir / "missing.img", {"--out", m_out.string(), "--all"});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_FALSE(fs::exists(m_out));
}

}  // namespace
