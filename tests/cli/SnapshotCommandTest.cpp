// kolvex-cli snapshot end to end on the small test card: the PNG files it lists are the
// pictures asked for, and each way of asking wrongly ends with its status and a sentence
// that names what is wrong.

#include <csignal>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/BuildFolders.h"
#include "tests/support/CliRun.h"
#include "tests/support/Files.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

namespace fs = std::filesystem;
using namespace testsupport;
using testing::HasSubstr;
using Strings = std::vector<std::string>;

namespace {

// E20261215_101500 on the small card: 4 s from 10:15:00, front 320x240 at 15 fps, rear
// 160x120 at 10 fps; P20261215_103000 has no rear camera.
const std::string kName = "E20261215_101500";

class SnapshotCommand : public testing::Test {
 protected:
  ProcessResult Snapshot(Strings arguments, const std::string& locale = "C") {
    arguments.insert(arguments.begin(), "snapshot");
    return RunCli(TestDataDir() / "small-card.img", arguments, locale);
  }

  // The lines of standard output, a file each.
  static Strings Lines(const std::string& text) {
    Strings lines;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) lines.push_back(line);
      at = end + 1;
    }
    return lines;
  }

  TempDir m_dir;
  fs::path m_out = m_dir / "stills";
};

// The folder is made; each file written is listed on standard output, named by the
// recording, the camera and the recorder's time of the picture, and is that picture.
TEST_F(SnapshotCommand, WritesAndListsTheStills) {
  const ProcessResult both =
      Snapshot({kName, "--at", "@10:15:01.5", "--camera", "both", "--out", m_out.u8string()});
  ASSERT_EQ(both.exitCode, 0) << both.out << both.err;
  const fs::path front = m_out / (kName + "_F_101501.466.png");
  const fs::path rear = m_out / (kName + "_R_101501.500.png");
  EXPECT_EQ(Lines(both.out), (Strings{front.u8string(), rear.u8string()}));
  EXPECT_EQ(DecodePicture(front, 0, 320, 240).width, 320);
  EXPECT_EQ(DecodePicture(rear, 0, 160, 120).width, 160);

  const ProcessResult side =
      Snapshot({kName, "--at", "2.5", "--combine", "side", "--out", m_out.u8string()});
  ASSERT_EQ(side.exitCode, 0) << side.out << side.err;
  const fs::path combined = m_out / (kName + "_side_101502.466.png");
  EXPECT_EQ(Lines(side.out), Strings{combined.u8string()});
  EXPECT_EQ(DecodePicture(combined, 0, 640, 240).width, 640);
  EXPECT_EQ(ListFolder(m_out).size(), 3u);

  // Asked again: the file there is kept, and the still is not saved.
  const std::vector<uint8_t> before = ReadBytes(front);
  const ProcessResult again = Snapshot({kName, "--at", "1.5", "--out", m_out.u8string()});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_THAT(again.err, HasSubstr("already in the output folder"));
  EXPECT_EQ(ReadBytes(front), before);
}

// Usage errors end with 64 (an unknown name with 4) and one sentence, before anything is
// written.
TEST_F(SnapshotCommand, WrongRequestsSayWhatIsWrong) {
  struct Case {
    Strings arguments;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {{kName, "--at", "soon"}, 64, "\"soon\" is not a time"},
      {{kName, "--at", "9"}, 64, "9 is outside the recording, which is 0:04 long"},
      {{kName, "--at", "4"}, 64, "the front camera's video ends before 0:04"},
      {{kName, "--at", "@11:00:00"}, 64, "outside the recording"},
      {{kName, "--at", "1", "--camera", "left"}, 64, "left"},
      {{kName, "--at", "1", "--combine", "grid"}, 64, "grid"},
      {{kName, "--at", "1", "--combine", "pip", "--camera", "rear"}, 64, "--camera"},
      {{kName, "--at", "1", "--no-time"}, 64, "--combine"},
      {{kName}, 64, "--at"},
      {{kName, "--at", "1", "--out", ""}, 64, "--out names no folder"},
      {{"P20261215_103000", "--at", "1", "--camera", "rear"}, 64, "holds no rear camera video"},
      {{"E20991231_000000", "--at", "1"}, 4, "No recording named \"E20991231_000000\""},
  };
  for (const Case& c : cases) {
    Strings arguments = c.arguments;
    if (std::find(arguments.begin(), arguments.end(), "--out") == arguments.end()) {
      arguments.insert(arguments.end(), {"--out", m_out.u8string()});
    }
    const ProcessResult r = Snapshot(arguments);
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    EXPECT_EQ(r.exitCode, c.status) << r.out << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.says));
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(ListFolder(m_out), Strings{});
}

// In Japanese: the sentence and the reason.
TEST_F(SnapshotCommand, SpeaksTheUsersLanguage) {
  const ProcessResult r = Snapshot({kName, "--at", "4", "--out", m_out.u8string()}, "ja_JP.UTF-8");
  EXPECT_EQ(r.exitCode, 64);
  EXPECT_THAT(r.err, HasSubstr("静止画"));
  EXPECT_THAT(r.err, HasSubstr("フロントカメラ"));
}

#ifndef _WIN32
// Ctrl+C while the card is read (paced slow enough to be caught at it): status 130, and
// neither a still nor a temporary file in the folder.
TEST_F(SnapshotCommand, InterruptedWhileReadingWritesNothing) {
  ProcessOptions options;
  options.environment = {"RUVLIB_CARD=" + (TestDataDir() / "small-card.img").string(),
                         "RUVLIB_CARD_MBPS=0.02", "LANG=C"};
  BackgroundProcess snapshot(
      {CliProgram().string(), "snapshot", kName, "--at", "3.9", "--out", m_out.string()}, options);
  // The folder is made once the card's lists are read, before the recording is.
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(m_out); }));
  snapshot.Signal(SIGINT);
  const ProcessResult r = snapshot.Wait();
  EXPECT_EQ(r.exitCode, 130) << r.err;
  EXPECT_THAT(r.err, HasSubstr("interrupted; no file was written"));
  EXPECT_EQ(ListFolder(m_out), Strings{});
}
#endif

}  // namespace
