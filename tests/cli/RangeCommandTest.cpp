// kolvex-cli export --from/--to: the recording or joined recordings a range is for, the
// range it hands the export, and the usage errors that name what is wrong, in English and
// Japanese. The card is the stand-in library's, of real x264 media.

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/CardImages.h"
#include "tests/support/CliRun.h"
#include "tests/support/Files.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using namespace testsupport;
using testing::HasSubstr;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

// E20261215_083012 and M20261215_083000, listed 60 s long, film the same moments;
// R20261231_235958 and R20270101_000002 (4 s each) follow each other across midnight.
class RangeCommand : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = std::make_unique<TempDir>();
    s_card = MakeCard(s_dir->Path(), MediaRecording(0, "E20261215_083012") + "  seconds 60\n" +
                                         MediaRecording(3, "M20261215_083000") + "  seconds 60\n" +
                                         MediaRecording(1, "R20261231_235958") +
                                         MediaRecording(1, "R20270101_000002"));
  }
  static void TearDownTestSuite() { s_dir.reset(); }

  ProcessResult Export(Strings arguments, const std::string& locale = "C") {
    arguments.insert(arguments.begin(), {"--out", m_out.string()});
    return RunCliExport(s_card, arguments, locale);
  }

  static std::unique_ptr<TempDir> s_dir;
  static fs::path s_card;
  TempDir m_dir;
  fs::path m_out = m_dir / "out";
};

std::unique_ptr<TempDir> RangeCommand::s_dir;
fs::path RangeCommand::s_card;

TEST_F(RangeCommand, UsageErrorsSayWhatIsWrongAndExportNothing) {
  const std::string notATime =
      "\"%s\" is not a time: give seconds (12.5), minutes and seconds (1:05.250), hours, "
      "minutes and seconds (1:02:03), or the recorder's clock time as its pictures show it "
      "(@08:30:40)";
  const auto NotATime = [&](const std::string& option, const std::string& text) {
    std::string sentence = notATime;
    return option + ": " + sentence.replace(sentence.find("%s"), 2, text);
  };
  const std::string notATimeJa =
      "」は時間として読めません: 秒（12.5）、分と秒（1:05.250）、時・分・秒（1:02:03）、または"
      "映像に映る録画機の時刻（@08:30:40）で指定してください";
  const std::string e = "E20261215_083012";
  const struct {
    Strings args;
    std::string english;
    std::string japanese;
  } cases[] = {
      {{e, "--from", "1x"}, NotATime("--from", "1x"), "--from: 「1x" + notATimeJa},
      {{e, "--to", "-1"}, NotATime("--to", "-1"), "--to: 「-1" + notATimeJa},
      {{e, "--to", ""}, NotATime("--to", ""), "--to: 「" + notATimeJa},
      {{e, "--from", "1:5"}, NotATime("--from", "1:5"), "--from: 「1:5" + notATimeJa},
      {{e, "--to", "1:00.001"},
       "1:00.001 is outside the recording, which is 1:00 long",
       "1:00.001 は映像の範囲外です（映像の長さは 1:00）"},
      {{e, "--from", "@08:29:00"},
       "@08:29:00 is outside the recording, which runs from 08:30:12 to 08:31:12",
       "@08:29:00 は映像の範囲外です（映像は 08:30:12 から 08:31:12 まで）"},
      {{e, "--from", "30", "--to", "20"},
       "the range from 30 to 20 ends before it begins",
       "30 から 20 までの範囲は、終わりが始まりより前です"},
      {{e, "--from", "20", "--to", "0:20"},
       "the range from 20 to 0:20 is empty",
       "20 から 0:20 までの範囲は空です"},
      {{e, "--from", "1:00"},
       "the range from 1:00 to the end is empty",
       "1:00 から 末尾 までの範囲は空です"},
      {{e, "--from", "1", "--from", "2"},
       "--from takes one value",
       "--from に指定できる値は 1 つだけです"},
      {{"--all", "--from", "10"},
       "--from and --to name moments of one recording, and 4 are chosen: name one, join them "
       "with --join, or pick one by the recorder's clock time (@08:30:40)",
       "--from と --to は 1 つの映像の時間を指定しますが、4 件の映像が選ばれています。1 件を"
       "指定するか、--join でつなぐか、録画機の時刻（@08:30:40）で選んでください"},
      {{"--all", "--join", "--to", "5"},
       "--from and --to name moments of one file's recordings, and the chosen recordings join "
       "into 3 files: name the recordings of one, or pick them by the recorder's clock time "
       "(@08:30:40)",
       "--from と --to は 1 つのファイルの映像の時間を指定しますが、選んだ映像はつなぐと 3 個の"
       "ファイルになります。1 つ分の映像を指定するか、録画機の時刻（@08:30:40）で選んでくださ"
       "い"},
      {{"--all", "--from", "@08:30:20"},
       "@08:30:20 is in 2 of the chosen recordings (E20261215_083012, M20261215_083000): name "
       "one",
       "@08:30:20 は選んだ映像のうち 2 件に含まれます（E20261215_083012, M20261215_083000）。1 "
       "件を指定してください"},
      {{"--all", "--join", "--from", "@09:00:00"},
       "none of the files the chosen recordings join into holds @09:00:00",
       "選んだ映像をつないだどのファイルにも @09:00:00 は含まれません"},
      {{"--category", "R", "--from", "@12:00:00"},
       "no chosen recording holds @12:00:00",
       "選んだ映像のどれにも @12:00:00 は含まれません"},
      // Across midnight, but not joined: no one recording holds both.
      {{"--category", "R", "--from", "@23:59:59", "--to", "@00:00:03"},
       "no chosen recording holds @23:59:59, @00:00:03 (a range across recordings that follow "
       "each other needs --join)",
       "選んだ映像のどれにも @23:59:59, @00:00:03 は含まれません（続けて撮られた映像にまたがる"
       "範囲には --join が必要です）"},
      {{"--category", "R", "--join", "--from", "8.5"},
       "8.5 is outside the joined recordings, which are 0:08 long",
       "8.5 はつないだ映像の範囲外です（つないだ映像の長さは 0:08）"},
      {{"--category", "R", "--join", "--to", "@00:00:07"},
       "@00:00:07 is outside the joined recordings, which run from 23:59:58 to 00:00:06",
       "@00:00:07 はつないだ映像の範囲外です（つないだ映像は 23:59:58 から 00:00:06 まで）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    ProcessResult r = Export(c.args);
    EXPECT_EQ(r.exitCode, 64);
    EXPECT_EQ(r.err, c.english + "\nkolvex-cli export --help lists the options.\n");
    EXPECT_EQ(r.out, "");
    r = Export(c.args, "ja_JP.UTF-8");
    EXPECT_EQ(r.exitCode, 64);
    EXPECT_EQ(r.err,
              c.japanese + "\nオプションの一覧は kolvex-cli export --help で表示されます。\n");
    EXPECT_FALSE(fs::exists(m_out));
  }
}

// The watch takes whatever each card brings, so it has no range to give.
TEST_F(RangeCommand, WatchRefusesARange) {
  for (const char* option : {"--from", "--to"}) {
    ProcessOptions options;
    options.environment = {"RUVLIB_CARD=" + s_card.string(),
                           "LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LANG=C"};
    const ProcessResult r = RunProcess(
        {CliProgram().string(), "watch", "--out", m_out.string(), option, "10"}, options);
    EXPECT_EQ(r.exitCode, 64);
    EXPECT_EQ(r.err,
              "watch exports whole recordings, whatever each card brings: --from and --to belong "
              "to export, which names the recording\nkolvex-cli watch --help lists the options.\n");
    EXPECT_FALSE(fs::exists(m_out));
  }
}

// Each names the one recording (or joined recordings) and the part of its clock handed to
// the export, which cuts its files to it: the range's frames, and in an AVI file the
// lead-in from the key frame before them (the media's front camera has one every 16 frames
// at most, at 15 fps).
TEST_F(RangeCommand, ExportsThePartOfTheRecordingTheRangeNames) {
  const struct {
    Strings args;
    const char* line;
    std::string stem;  // of the clip's files, _F.avi and _R.avi
    long rangeFrames;  // of the front camera
  } cases[] = {
      {{"E20261215_083012", "--from", "2", "--to", "3.5"},
       "Exporting E20261215_083012 from 0:02 to 0:03.500.",
       "E20261215_083012-2.0-3.5",
       23},  // frames 30 to 52
      // A clock time picks the recording among the chosen ones; to the end is to its last
      // frame, whatever the listed length.
      {{"--category", "E", "--from", "@08:30:14"},
       "Exporting E20261215_083012 from 0:02 to the end.",
       "E20261215_083012-2.0-4.0",
       30},
      {{"--all", "--to", "@23:59:59.5"},
       "Exporting R20261231_235958 from 0:00 to 0:01.500.",
       "R20261231_235958-0.0-1.5",
       23},
      // Joined across midnight: the range runs on the joined recordings' clock.
      {{"--category", "R", "--join", "--from", "@23:59:59", "--to", "@00:00:03"},
       "Exporting R20261231_235958-R20270101_000002 from 0:01 to 0:05.",
       "R20261231_235958-R20270101_000002-1.0-5.0",
       60},  // 45 of the first, 15 of the second
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    fs::remove_all(m_out);
    const ProcessResult r = Export(c.args);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr(std::string(c.line) + "\n"));
    EXPECT_EQ(ListFolder(m_out), (Strings{c.stem + "_F.avi", c.stem + "_R.avi"}));
    const long frames = DecodedVideoFrames(m_out / (c.stem + "_F.avi"));
    EXPECT_GE(frames, c.rangeFrames);
    EXPECT_LT(frames, c.rangeFrames + 16);
    EXPECT_EQ(frames > c.rangeFrames, r.out.find(c.stem + "_F.avi starts ") != std::string::npos)
        << "a lead-in, and only a lead-in, is noted\n"
        << r.out;
  }
}

// An AVI clip that cannot begin at its in point says where it does begin, in the summary.
TEST_F(RangeCommand, TheSummarySaysWhereAnAviClipBegins) {
  const ProcessResult r = Export({"E20261215_083012", "--from", "2.5", "--to", "3.5"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("\nE20261215_083012-2.5-3.5_F.avi starts 0.5 s before "));
  EXPECT_GT(DecodedVideoFrames(m_out / "E20261215_083012-2.5-3.5_F.avi"), 15);  // the lead-in
  const ProcessResult ja = Export(
      {"E20261215_083012", "--from", "2.5", "--to", "3.5", "--format", "mp4"}, "ja_JP.UTF-8");
  ASSERT_EQ(ja.exitCode, 0) << ja.out << ja.err;
  EXPECT_THAT(ja.out, HasSubstr("E20261215_083012 の 0:02.500 から 0:03.500 までを書き出します。"));
  EXPECT_THAT(ja.out, testing::Not(HasSubstr("キーフレーム"))) << "the MP4 hides its lead-in";
}

}  // namespace
