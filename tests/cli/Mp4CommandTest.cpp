// kolvex-cli export --format mp4, --join and --combine end to end on the demo card: a
// drive of three continuous recordings becomes one MP4 per camera, or one of both
// cameras, read back by ffprobe and decoded by ffmpeg; the options that do not go
// together are refused.

#include <chrono>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/OutputFile.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/export/Mp4TestSupport.h"
#include "tests/support/BuildFolders.h"
#include "tests/support/CardImages.h"
#include "tests/support/CliRun.h"
#include "tests/support/Files.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

using namespace exporttest;
using namespace testsupport;
using namespace mp4test;
using testing::HasSubstr;
using Strings = std::vector<std::string>;

namespace {

// kolvex-cli export on the demo card.
ProcessResult Export(const Strings& arguments, const std::string& locale = "C") {
  return RunCliExport(TestDataDir() / "demo-card.img", arguments, locale);
}

// R20261215_080000 (60 s), _080100 (60 s) and _080200 (45 s) follow each other;
// R20261216_171000 (10 s) stands alone. Front 1280x720 at 30 fps, rear 640x480 at 15.
TEST(Mp4Command, DemoDriveBecomesOneMp4PerCamera) {
  ASSERT_TRUE(fs::exists(TestDataDir() / "demo-card.img")) << "the demo card fixture did not run";
  TempDir dir;
  const fs::path out = dir / "out";
  const ProcessResult r =
      Export({"--out", out.string(), "--format", "mp4", "--join", "--category", "R"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string drive = "R20261215_080000-R20261215_080200";
  EXPECT_EQ(ListFolder(out), (Strings{drive + "_F.mp4", drive + "_R.mp4", "R20261216_171000_F.mp4",
                                      "R20261216_171000_R.mp4"}));
  EXPECT_THAT(r.out, HasSubstr("Saved 4 of 4 recordings"));
  EXPECT_THAT(r.out, testing::Not(HasSubstr("Nothing to join")));
  ExpectPlayableMp4(out / (drive + "_F.mp4"), {1280, 720, 165 * 30, 30, true});
  const Mp4Facts rear = ProbeMp4(out / (drive + "_R.mp4"));
  ASSERT_EQ(rear.streams.size(), 2u);
  EXPECT_EQ(rear.streams[0].frames, 165 * 15);
  EXPECT_NEAR(rear.duration, 165.0, 1.0 / 15);
}

// With --join, --skip-existing passes over the recordings a joined file holds: only the
// recording whose files are gone is exported again, and the joined files stay as they are.
TEST(Mp4Command, SkipExistingWithJoinPassesOverJoinedRecordings) {
  TempDir dir;
  const fs::path out = dir / "out";
  const Strings join = {"--out",  out.string(), "--format", "mp4",
                        "--join", "--category", "R",        "--skip-existing"};
  ProcessResult r = Export(join);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string drive = "R20261215_080000-R20261215_080200";
  const std::vector<uint8_t> joined = ReadBytes(out / (drive + "_F.mp4"));
  fs::remove(out / "R20261216_171000_R.mp4");

  r = Export(join);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("skipped:\n  R20261215_080000\n  R20261215_080100\n  "
                               "R20261215_080200\nSaved 1 of 1 recordings"));
  EXPECT_EQ(ReadBytes(out / (drive + "_F.mp4")), joined);
  ExpectPlayableMp4(out / "R20261216_171000_R.mp4", {640, 480, 10 * 15, 15, true});

  r = Export(join);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Nothing to export: every chosen recording is already saved."));
}

// --skip-existing looks for the files of the format asked for.
TEST(Mp4Command, SkipExistingLooksForFilesOfTheFormat) {
  TempDir dir;
  const std::string out = (dir / "out").string();
  const Strings one = {"--out", out, "--skip-existing", "R20261216_171000"};
  auto exportAs = [&](const char* format) {
    Strings arguments = one;
    arguments.insert(arguments.end(), {"--format", format});
    return Export(arguments);
  };
  ProcessResult r = exportAs("mp4");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = exportAs("mp4");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Nothing to export: every chosen recording is already saved."));
  r = exportAs("avi");  // the MP4 files are not AVI files
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ListFolder(dir / "out"), (Strings{"R20261216_171000_F.avi", "R20261216_171000_F.mp4",
                                              "R20261216_171000_R.avi", "R20261216_171000_R.mp4"}));
}

// Both cameras in one picture: one MP4 for the drive and one for the recording alone,
// the rear (640x480) scaled to the front's height beside it; --format mp4 may be said.
TEST(Mp4Command, DemoDriveInOnePictureSideBySide) {
  TempDir dir;
  const fs::path out = dir / "out";
  const ProcessResult r = Export(
      {"--out", out.string(), "--format", "mp4", "--combine", "side", "--join", "--category", "R"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string drive = "R20261215_080000-R20261215_080200";
  EXPECT_EQ(ListFolder(out), (Strings{drive + ".mp4", "R20261216_171000.mp4"}));
  EXPECT_THAT(r.out, HasSubstr("Saved 4 of 4 recordings"));
  // 2240x720 side by side, scaled to fit within 1920x1080: 1096 + 822 wide, 616 high.
  ExpectPlayableMp4(out / (drive + ".mp4"), {1918, 616, 165 * 30, 30, true});
  ExpectPlayableMp4(out / "R20261216_171000.mp4", {1918, 616, 10 * 30, 30, true});
  EXPECT_LE(ProbeVideoSignal(out / (drive + ".mp4")).level, 40);
}

// --full-size keeps each camera's own size: the side-by-side picture is as wide as both.
TEST(Mp4Command, FullSizeKeepsTheCamerasOwnSizes) {
  TempDir dir;
  const fs::path out = dir / "out";
  const ProcessResult r =
      Export({"--out", out.string(), "--combine", "side", "--full-size", "R20261216_171000"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  ExpectPlayableMp4(out / "R20261216_171000.mp4", {1280 + 960, 720, 10 * 30, 30, true});
  // 140 x 45 macroblocks at 30 a second: within level 4.0's 8192 and 245760.
  EXPECT_EQ(ProbeVideoSignal(out / "R20261216_171000.mp4").level, 40);
}

// Two exports of the drive into one folder at once, the second started while the first
// writes its temporary file: the second takes the next temporary name, both save the
// drive whole under its one name, and nothing else stays in the folder.
TEST(Mp4Command, TwoExportsAtOnceIntoOneFolderBothSaveTheDrive) {
  TempDir dir;
  const fs::path out = dir / "out";
  const std::string drive = "R20261215_080000-R20261215_080200";
  const fs::path first = TemporaryPathFor(out / (drive + ".mp4"), 0);
  const fs::path second = TemporaryPathFor(out / (drive + ".mp4"), 1);
  const Strings argv = {CliProgram().string(), "export", "--out",  out.string(), "--format", "mp4",
                        "--combine",           "side",   "--join", "--category", "R"};
  ProcessOptions options;
  options.environment = {"RUVLIB_CARD=" + (TestDataDir() / "demo-card.img").string(), "LANG=C"};

  BackgroundProcess one(argv, options);
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(first); }, std::chrono::minutes(2)))
      << one.Output() << one.Errors();
  BackgroundProcess other(argv, options);
  const bool secondNameTaken =
      WaitUntil([&] { return fs::exists(second); }, std::chrono::minutes(2));
  const ProcessResult r1 = one.Wait();
  const ProcessResult r2 = other.Wait();
  EXPECT_TRUE(secondNameTaken) << "the second export never wrote beside the first";
  for (const ProcessResult* r : {&r1, &r2}) {
    EXPECT_EQ(r->exitCode, 0) << r->AllOutput();
    EXPECT_THAT(r->out, HasSubstr("Saved 4 of 4 recordings"));
  }
  EXPECT_EQ(ListFolder(out), (Strings{drive + ".mp4", "R20261216_171000.mp4"}));
  ExpectPlayableMp4(out / (drive + ".mp4"), {1918, 616, 165 * 30, 30, true});
  ExpectPlayableMp4(out / "R20261216_171000.mp4", {1918, 616, 10 * 30, 30, true});
}

// --join over recordings of which none follows another says so, once, and saves each
// on its own.
TEST(Mp4Command, JoinThatJoinsNothingSaysSo) {
  TempDir dir;
  const fs::path out = dir / "out";
  const std::string note =
      "Nothing to join: no two of the chosen recordings follow each other, so each is saved on its "
      "own.\n";
  const ProcessResult r = Export(
      {"--out", out.string(), "--format", "mp4", "--join", "R20261215_080000", "R20261216_171000"});
  ASSERT_EQ(r.exitCode, 0) << r.AllOutput();
  const size_t first = r.out.find(note);
  EXPECT_NE(first, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(note, first + 1), std::string::npos) << r.out;
  EXPECT_EQ(ListFolder(out), (Strings{"R20261215_080000_F.mp4", "R20261215_080000_R.mp4",
                                      "R20261216_171000_F.mp4", "R20261216_171000_R.mp4"}));
}

TEST(Mp4Command, RefusedOptions) {
  TempDir dir;
  for (const Strings& arguments :
       {Strings{"--format", "mkv", "--all"}, Strings{"--category", "E", "--all"},
        Strings{"--combine", "pip", "--format", "avi", "--all"},
        Strings{"--combine", "mosaic", "--all"}, Strings{"--no-time", "--all"},
        Strings{"--full-size", "--all"}}) {
    const ProcessResult r = Export([&] {
      Strings a = {"--out", (dir / "out").string()};
      a.insert(a.end(), arguments.begin(), arguments.end());
      return a;
    }());
    EXPECT_EQ(r.exitCode, 64) << testing::PrintToString(arguments);
    EXPECT_FALSE(fs::exists(dir / "out")) << testing::PrintToString(arguments);
  }
}

}  // namespace
