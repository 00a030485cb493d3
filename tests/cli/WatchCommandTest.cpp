// kolvex-cli watch run as a program: what it says on standard error, its exit status
// after a signal and with --once, and the systemd unit that cmake --install puts in place.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/BuildFolders.h"
#include "tests/support/CardImages.h"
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

// A bound against a hung test, not a measure of speed: the demo card's export may take
// long on a loaded machine.
constexpr std::chrono::minutes kPatience{5};

bool IsFinalName(const std::string& name) {
  const auto endsWith = [&](const char* tail) {
    const std::string t = tail;
    return name.size() > t.size() && name.compare(name.size() - t.size(), t.size(), t) == 0;
  };
  return name[0] != '.' && (endsWith("_F.avi") || endsWith("_R.avi"));
}

class WatchCommandTest : public testing::Test {
 protected:
  BackgroundProcess* Watch(const Strings& arguments, const fs::path& card,
                           const Strings& environment = {}) {
    Strings argv = {CliProgram().string(), "watch", "--out", m_out.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ProcessOptions options;
    options.environment = {"RUVLIB_CARD=" + card.string()};
    options.environment.insert(options.environment.end(), environment.begin(), environment.end());
    m_command = std::make_unique<BackgroundProcess>(argv, options);
    return m_command.get();
  }
  bool ErrorsSay(const std::string& text) {
    return WaitUntil([&] { return m_command->Errors().find(text) != std::string::npos; },
                     kPatience);
  }

  TempDir m_dir;
  fs::path m_out = m_dir / "exported";
  std::unique_ptr<BackgroundProcess> m_command;
};

// SIGTERM while a recording is being written: the program ends with 143 and leaves
// only whole files, no temporary one.
TEST_F(WatchCommandTest, SigtermMidExportLeavesNoTemporaryFile) {
  const fs::path card = TestDataDir() / "demo-card.img";
  ASSERT_TRUE(fs::exists(card)) << "the demo card fixture did not run";
  BackgroundProcess* watch = Watch({}, card);
  Strings seen;
  ASSERT_TRUE(WaitUntil(
      [&] {
        seen = ListFolder(m_out);
        for (const std::string& name : seen) {
          if (!IsFinalName(name)) return true;
        }
        return watch->Errors().find("done;") != std::string::npos;
      },
      kPatience))
      << watch->Errors();
  watch->Signal(SIGTERM);
  const ProcessResult r = watch->Wait();

  EXPECT_EQ(r.exitCode, 143) << r.out << r.err;
  EXPECT_THAT(r.err, HasSubstr("card on drive 1: 11 new recordings"));
  const Strings files = ListFolder(m_out);
  for (const std::string& name : files) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(IsFinalName(name));
    const std::vector<ProbedStream> streams = Probe(m_out / name);
    ASSERT_EQ(streams.size(), 3u);
    EXPECT_EQ(streams[0].codecName, "h264");
    EXPECT_EQ(DecodeErrors(m_out / name), "");
  }
  // Every file listed as written is there, and nothing else.
  Strings written;
  std::istringstream output(r.out);
  for (std::string line; std::getline(output, line);) {
    if (line.rfind("  /", 0) == 0) written.push_back(fs::path(line.substr(2)).filename().string());
  }
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, files);
}

TEST_F(WatchCommandTest, SigintWhileWaitingIsStatus130) {
  BackgroundProcess* watch = Watch({}, m_dir / "slot.img");
  ASSERT_TRUE(ErrorsSay("waiting for a card\n"));
  watch->Signal(SIGINT);
  const ProcessResult r = watch->Wait();
  EXPECT_EQ(r.exitCode, 130) << r.err;
  EXPECT_EQ(r.err, "waiting for a card\n");
}

// --once waits for a card, exports it and ends with the export's status; the same card
// again has nothing new; a card with a recording that cannot be saved gives 1.
TEST_F(WatchCommandTest, OnceEndsWithTheExportStatus) {
  const std::string frame = "  frame ch=0 kind=1 flag=1 data=0000000167F0\n";
  const fs::path card = MakeCard(m_dir.Path(),
                                 "recording 0 E0001\n" + frame +  //
                                     "recording 1 R0002\n" + frame,
                                 "good.img");
  const fs::path slot = m_dir / "slot.img";

  BackgroundProcess* watch = Watch({"--once"}, slot);
  ASSERT_TRUE(ErrorsSay("waiting for a card\n"));
  fs::rename(card, slot);
  ProcessResult r = watch->Wait();
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_THAT(r.err, HasSubstr("waiting for a card\ncard on drive 1: 2 new recordings\n"));
  EXPECT_THAT(r.out, HasSubstr("Saved 2 of 2 recordings"));
  EXPECT_EQ(ListFolder(m_out), (Strings{"E0001_F.avi", "R0002_F.avi"}));

  r = Watch({"--once"}, slot)->Wait();
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_THAT(r.err, HasSubstr("card on drive 1: no new recordings (2 already in " +
                               m_out.string() + ")\n"));
  EXPECT_EQ(r.out, "");

  const fs::path failing = MakeCard(m_dir.Path(),
                                    "recording 0 E0001\n" + frame +  //
                                        "recording 2 P0003\n  end 0\n" + frame,
                                    "failing.img");
  r = Watch({"--once"}, failing)->Wait();
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_THAT(r.err, HasSubstr("card on drive 1: 1 new recording (1 already in "));
  EXPECT_THAT(r.err, HasSubstr("P0003: cut short: the device library delivered nothing usable"));
  EXPECT_THAT(r.err,
              HasSubstr("What was read of the recordings cut short, under partial names:\n  " +
                        (m_out / "P0003-partial_F.avi").string() + "\n"));
  EXPECT_EQ(r.out.find("partial"), std::string::npos) << "never listed as saved: " << r.out;
}

// The output folder deleted under the watch: the card waits for it, saying so once in
// the user's language, and nothing makes the folder again; made again, it takes the card.
TEST_F(WatchCommandTest, CardWaitsForADeletedFolder) {
  const std::string frame = "  frame ch=0 kind=1 flag=1 data=0000000167F0\n";
  const struct {
    const char* lang;
    const char* waitingForCard;
    const char* beforeFolder;
    const char* afterFolder;
  } cases[] = {
      {"C", "waiting for a card\n", "card on drive 1: waiting for the output folder ",
       ": it is gone, or on another disk than when the watch started\n"},
      {"ja_JP.UTF-8", "カードを待っています\n", "ドライブ 1 のカード: 出力フォルダー ",
       " を待っています: なくなったか、監視を始めたときとは別のディスクにあります\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    const fs::path card = MakeCard(m_dir.Path(), "recording 0 E0001\n" + frame, "card.img");
    const fs::path slot = m_dir / "slot.img";
    BackgroundProcess* watch = Watch(
        {"--once"}, slot, {std::string("LANG=") + c.lang, "LC_ALL=", "LC_MESSAGES=", "LANGUAGE="});
    ASSERT_TRUE(ErrorsSay(c.waitingForCard));
    fs::remove_all(m_out);
    fs::rename(card, slot);
    const std::string waiting = c.beforeFolder + m_out.string() + c.afterFolder;
    ASSERT_TRUE(ErrorsSay(waiting)) << watch->Errors();
    EXPECT_FALSE(fs::exists(m_out));
    fs::create_directory(m_out);
    const ProcessResult r = watch->Wait();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err.find(waiting), r.err.rfind(waiting)) << "said more than once: " << r.err;
    EXPECT_EQ(ListFolder(m_out), Strings{"E0001_F.avi"});
    fs::remove(slot);
    fs::remove_all(m_out);
  }
}

// --format mp4 --join: a drive of three recordings that follow each other becomes one MP4
// per camera, the recording on its own two files. The same card again writes nothing:
// the joined files count as saving the recordings they hold. A card with one more
// recording of the drive exports that one alone.
TEST_F(WatchCommandTest, JoinedMp4DriveIsExportedOnce) {
  const std::string drive =
      MediaRecording(1, "R20261215_080000") + MediaRecording(1, "R20261215_080004") +
      MediaRecording(1, "R20261215_080008") + MediaRecording(0, "E20261215_090000");
  const fs::path card = MakeCard(m_dir.Path(), drive, "drive.img");
  const fs::path slot = m_dir / "slot.img";
  const Strings mp4 = {"--once", "--format", "mp4", "--join"};

  BackgroundProcess* watch = Watch(mp4, slot);
  ASSERT_TRUE(ErrorsSay("waiting for a card\n"));
  fs::rename(card, slot);
  ProcessResult r = watch->Wait();
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_THAT(r.err, HasSubstr("card on drive 1: 4 new recordings\n"));
  EXPECT_THAT(r.out, HasSubstr("Saved 4 of 4 recordings"));
  const std::string joined = "R20261215_080000-R20261215_080008";
  const Strings files = {"E20261215_090000_F.mp4", "E20261215_090000_R.mp4", joined + "_F.mp4",
                         joined + "_R.mp4"};
  ASSERT_EQ(ListFolder(m_out), files);
  const struct {
    std::string file;
    int width;
    long frames;
  } expected[] = {
      {files[0], 320, 60}, {files[1], 160, 40}, {files[2], 320, 180}, {files[3], 160, 120}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.file);
    const std::vector<ProbedStream> streams = Probe(m_out / e.file);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].codecName, "h264");
    EXPECT_EQ(streams[0].width, e.width);
    EXPECT_EQ(streams[1].codecName, "aac");
    EXPECT_EQ(DecodeErrors(m_out / e.file), "");
    EXPECT_EQ(DecodedVideoFrames(m_out / e.file), e.frames);
  }
  const auto writtenAt = fs::last_write_time(m_out / files[2]);

  r = Watch(mp4, slot)->Wait();
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_THAT(r.err, HasSubstr("card on drive 1: no new recordings (4 already in " +
                               m_out.string() + ")\n"));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ListFolder(m_out), files);
  EXPECT_EQ(fs::last_write_time(m_out / files[2]), writtenAt);

  const fs::path longer =
      MakeCard(m_dir.Path(), drive + MediaRecording(1, "R20261215_080012"), "longer.img");
  r = Watch(mp4, longer)->Wait();
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_THAT(r.err, HasSubstr("card on drive 1: 1 new recording (4 already in "));
  Strings more = files;
  more.insert(more.end(), {"R20261215_080012_F.mp4", "R20261215_080012_R.mp4"});
  EXPECT_EQ(ListFolder(m_out), more);
  EXPECT_EQ(DecodeErrors(m_out / "R20261215_080012_F.mp4"), "");
}

// cmake --install writes the systemd --user unit with ExecStart naming the installed
// program, wherever the prefix puts it.
TEST_F(WatchCommandTest, InstallPutsTheUserUnitInPlace) {
  const fs::path prefix = m_dir / "prefix with space";
  const ProcessResult installed =
      RunProcess({"cmake", "--install", KOLVEX_BUILD_DIR, "--prefix", prefix.string()});
  ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;
  const fs::path unit = prefix / "share" / "systemd" / "user" / "kolvex-watch.service";
  ASSERT_TRUE(fs::exists(unit));
  std::ifstream in(unit);
  std::string execStart;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("ExecStart=", 0) == 0) execStart = line;
  }
  const fs::path program = prefix / "bin" / "kolvex-cli";
  EXPECT_EQ(execStart, "ExecStart=\"" + program.string() + "\" watch");
  EXPECT_TRUE(fs::exists(program));
  // systemd's own check: keys, values, and that ExecStart is an executable program.
  if (RunProcess({"systemd-analyze", "--version"}).exitCode == 0) {
    const fs::path runtime = m_dir / "runtime";  // a user manager needs one, even offline
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    ProcessOptions withRuntime;
    withRuntime.environment = {"XDG_RUNTIME_DIR=" + runtime.string()};
    const ProcessResult verified =
        RunProcess({"systemd-analyze", "verify", "--user", unit.string()}, withRuntime);
    EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
    EXPECT_EQ(verified.err, "");
  }
}

}  // namespace
