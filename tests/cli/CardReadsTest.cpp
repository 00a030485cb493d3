// kolvex-cli export and watch ask the card for each recording once: RUV_Get_File_Info and
// RUV_PB_Start once per recording in every format, joined or not, skipping saved ones or
// not, counted through the stand-in library's call log (RUVLIB_CALL_LOG). A run that the plan joins
// by the card's file information and that splits where a recording's cameras open with other
// parameter sets gives the same files as exporting the parts on cards of their own.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/export/Mp4TestSupport.h"
#include "tests/support/BuildFolders.h"
#include "tests/support/CardImages.h"
#include "tests/support/CliRun.h"
#include "tests/support/Files.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using namespace testsupport;
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

namespace {

// A 2 s recording of the test media at 320x240 (front) and 160x120 (rear), 15 and 10
// fps; its front camera the High-profile encoding of the same pictures when `high`.
std::string Recording(const std::string& name, bool high = false) {
  const fs::path media = TestDataDir() / "media";
  const fs::path front = media / (high ? "front-high.h264" : "front.h264");
  return "recording " + std::string(name[0] == 'E' ? "0" : "1") + " " + name +
         "\n  fps 15 10\n  picture 320 240 160 120\n  seconds 2\n  media front=" + front.string() +
         " rear=" + (media / "rear.h264").string() + " audio=" + (media / "audio.pcm").string() +
         " max-seconds=2\n";
}

class CardReadsTest : public testing::Test {
 protected:
  // kolvex-cli export ARGUMENTS into the test's folder, its calls logged; the calls.
  CallCounts Export(const fs::path& card, Strings arguments, ProcessResult* result = nullptr) {
    arguments.insert(arguments.begin(), "export");
    return Run(card, arguments, result);
  }

  // kolvex-cli COMMAND ARGUMENTS... (export, or watch) into the test's folder, its calls
  // logged; the calls.
  CallCounts Run(const fs::path& card, Strings arguments, ProcessResult* result = nullptr) {
    const fs::path log = m_dir / "calls.log";
    fs::remove(log);
    Strings argv = {CliProgram().string(), arguments.front(), "--out", m_out.string()};
    argv.insert(argv.end(), arguments.begin() + 1, arguments.end());
    ProcessOptions options;
    options.environment = {"RUVLIB_CARD=" + card.string(),
                           "RUVLIB_CALL_LOG=" + log.string(),
                           "LANGUAGE=",
                           "LC_ALL=",
                           "LC_MESSAGES=",
                           "LANG=C"};
    const ProcessResult r = RunProcess(argv, options);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    if (result) *result = r;
    return ReadCallLog(log);
  }

  TempDir m_dir;
  const fs::path m_out = m_dir / "out";
};

// Three recordings that follow each other and an event recording: each is asked for its
// file information and started once, whatever is written.
TEST_F(CardReadsTest, EachRecordingIsAskedForAndStartedOnce) {
  const Strings names = {"R20261215_080000", "R20261215_080002", "R20261215_080004",
                         "E20261215_080003"};
  std::string manifest;
  for (const std::string& name : names) manifest += Recording(name);
  const fs::path card = MakeCard(m_dir.Path(), manifest);
  const Strings cases[] = {
      {"--all"},
      {"--all", "--format", "mp4"},
      {"--all", "--join"},
      {"--all", "--join", "--format", "mp4"},
      {"--all", "--combine", "side"},
      {"--all", "--join", "--combine", "pip"},
  };
  for (const Strings& arguments : cases) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    fs::remove_all(m_out);
    ProcessResult r;
    const CallCounts calls = Export(card, arguments, &r);
    CallCounts once;
    for (const std::string& name : names) {
      once["RUV_Get_File_Info " + name] = 1;
      once["RUV_PB_Start " + name] = 1;
    }
    EXPECT_EQ(calls, once);
    EXPECT_THAT(r.out, testing::HasSubstr("Saved 4 of 4 recordings"));
  }
}

// Skipping saved recordings (export --skip-existing, and every watch) asks the card for
// each recording's file information once: the saved rule, the join plan and the
// conversion share the answer. Only the recording whose files are missing is started.
TEST_F(CardReadsTest, SkippingSavedRecordingsAsksEachOnceAndStartsOnlyWhatIsMissing) {
  const Strings names = {"R20261215_080000", "R20261215_080002"};
  const fs::path card = MakeCard(m_dir.Path(), Recording(names[0]) + Recording(names[1]));
  const struct {
    const char* format;
    Strings arguments;
  } cases[] = {
      {"avi", {"export", "--all", "--skip-existing"}},
      {"mp4", {"export", "--all", "--skip-existing", "--format", "mp4"}},
      // Joined files count as saved too: the rule asks the card for the cameras once.
      {"avi", {"export", "--all", "--skip-existing", "--join"}},
      {"mp4", {"export", "--all", "--skip-existing", "--join", "--format", "mp4"}},
      {"avi", {"watch", "--once"}},
      {"mp4", {"watch", "--once", "--join", "--format", "mp4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    fs::remove_all(m_out);
    Run(card, {"export", "--all", "--format", c.format});
    const fs::path missing = m_out / (names[1] + "_R." + c.format);
    fs::remove(missing);
    const CallCounts calls = Run(card, c.arguments);
    const CallCounts expected = {{"RUV_Get_File_Info " + names[0], 1},
                                 {"RUV_Get_File_Info " + names[1], 1},
                                 {"RUV_PB_Start " + names[1], 1}};
    EXPECT_EQ(calls, expected);
    EXPECT_TRUE(fs::is_regular_file(missing));
  }
}

// A Baseline recording followed by two High ones: the plan joins all three by their file
// information; the second's opening frames end the run at the first and begin one that
// the third joins. Read once each, the joined files are byte for byte those of the two
// joined on a card without the first, and the first's AVI files those of it exported
// alone. Its MP4 files hold the same packets in one pass; only the room reserved for
// their index differs, sized for the run as planned.
TEST_F(CardReadsTest, RunSplitWhereParameterSetsChangeGivesTheFilesOfItsParts) {
  ASSERT_TRUE(fs::exists(TestDataDir() / "media" / "front-high.h264"));
  const std::string a = "R20261215_080000", b = "R20261215_080002", c = "R20261215_080004";
  const fs::path card =
      MakeCard(m_dir.Path(), Recording(a) + Recording(b, true) + Recording(c, true));
  const fs::path partsCard =
      MakeCard(m_dir.Path(), Recording(b, true) + Recording(c, true), "parts.img");
  for (const char* format : {"avi", "mp4"}) {
    SCOPED_TRACE(format);
    const std::string ext = std::string(".") + format;
    fs::remove_all(m_out);
    ProcessResult r;
    const CallCounts calls = Export(card, {"--all", "--join", "--format", format}, &r);
    EXPECT_THAT(r.out, testing::HasSubstr("Saved 3 of 3 recordings"));
    for (const std::string& name : {a, b, c}) {
      EXPECT_EQ(calls.at("RUV_PB_Start " + name), 1) << name;
      EXPECT_EQ(calls.at("RUV_Get_File_Info " + name), 1) << name;
    }
    const std::string joined = b + "-" + c;
    const Strings files = {a + "_F" + ext, a + "_R" + ext, joined + "_F" + ext,
                           joined + "_R" + ext};
    ASSERT_EQ(ListFolder(m_out), files);
    const fs::path split = m_dir / (std::string("split-") + format);
    fs::remove_all(split);
    fs::rename(m_out, split);
    Export(card, {a, "--format", format});
    Export(partsCard, {"--all", "--join", "--format", format});
    ASSERT_EQ(ListFolder(m_out), files);
    for (const std::string& file : files) {
      const bool sameBytes = ReadBytes(split / file) == ReadBytes(m_out / file);
      if (ext == ".avi" || file.rfind(joined, 0) == 0) {
        EXPECT_TRUE(sameBytes) << file;
      } else {
        EXPECT_EQ(mp4test::Mp4VideoPackets(split / file), mp4test::Mp4VideoPackets(m_out / file));
        EXPECT_EQ(mp4test::TopLevelBoxes(split / file),
                  (Strings{"ftyp", "moov", "free", "free", "mdat"}));
      }
    }
    EXPECT_EQ(DecodeErrors(split / (joined + "_F" + ext)), "");
    EXPECT_EQ(DecodedVideoFrames(split / (joined + "_F" + ext)), 2 * 2 * 15);
    fs::remove_all(m_out);
  }
}

}  // namespace
