// A column's playlist over the stand-in library: previous and next, the drives the
// export's join rules make, and the player going on into a drive's next recording.

#include "player/DrivePlaylist.h"

#include <chrono>

#include <gtest/gtest.h>

#include <thread>

#include "ExportTestSupport.h"
#include "player/Player.h"
#include "tests/support/CardImages.h"
#include "tests/support/Process.h"

using namespace exporttest;
using namespace testsupport;

namespace {

// Adds a "seconds" line after the media's own description, so a test states a recording's length
// next to its name.
std::string Recording(const std::string& name, int seconds, const MediaStreams& streams = {}) {
  return MediaRecording(1, name, streams) + "  seconds " + std::to_string(seconds) + "\n";
}

// Two recordings that follow each other, one a minute later, one filmed otherwise.
class DrivePlaylistTest : public StandInCardTest {
 protected:
  // Each name carries its start time. The first recording runs from 12:00:00 for 4 s and ends just
  // as the second starts. The third starts 52 s after the second has ended. The fourth starts the
  // moment the third ends, so that nothing but its picture size can keep those two apart.
  void SetUp() override {
    MediaStreams otherPicture;
    otherPicture.picture = "640 480 160 120";
    UseCard(Recording("R20260101_120000", 4) + Recording("R20260101_120004", 4) +
            Recording("R20260101_120100", 4) + Recording("R20260101_120104", 4, otherPicture));
  }
  // Names, order and lengths must match the card set up above, as the tests address recordings by
  // their index in this list.
  std::vector<ListedRecording> Column() const {
    std::vector<ListedRecording> column;
    for (const char* name :
         {"R20260101_120000", "R20260101_120004", "R20260101_120100", "R20260101_120104"}) {
      ListedRecording listed;
      listed.name = name;
      listed.seconds = 4;
      column.push_back(listed);
    }
    return column;
  }
};

TEST_F(DrivePlaylistTest, DrivesFollowTheExportsJoinRules) {
  DrivePlaylist playlist(m_lib, Column());
  EXPECT_EQ(playlist.Continuation(0), 1u);
  EXPECT_FALSE(playlist.Continuation(1)) << "a minute later is another drive";
  EXPECT_FALSE(playlist.Continuation(2)) << "the next one films another picture size";
  EXPECT_FALSE(playlist.Continuation(3)) << "the column's last";
  // Asked for the drive's second recording, the answer still begins with the first.
  EXPECT_EQ(playlist.DriveOf(1), (std::vector<size_t>{0, 1}));
  EXPECT_EQ(playlist.DriveOf(2), (std::vector<size_t>{2}));
  // Previous and Next step through the column whatever the drives: Next(2) is 3 although recording
  // 2 has no continuation.
  EXPECT_EQ(playlist.Previous(0), std::nullopt);
  EXPECT_EQ(playlist.Previous(2), 1u);
  EXPECT_EQ(playlist.Next(2), 3u);
  EXPECT_EQ(playlist.Next(3), std::nullopt);
  EXPECT_EQ(playlist.RecordingAt(2).category, RecordingCategory::Continuous);
}

TEST_F(DrivePlaylistTest, AtTheEndOfARecordingPlaybackGoesOnIntoTheNextOfItsDrive) {
  PlayerOptions options;
  options.sound = false;
  ScopedEnv slowCard("RUVLIB_CARD_MBPS", std::string("0.1"));  // a second or two a recording
  Player player(m_lib, DrivePlaylist(m_lib, Column()), 0, options);
  player.CurrentSpool().WaitUntil([](const SpoolProgress& p) { return p.Finished(); },
                                  std::chrono::seconds(60));
  // Read whole, the recording lets the next of its drive be read ahead.
  player.Tick();
  // Tick is what starts the read ahead. The assertion also guards the dereference in the loop
  // below.
  ASSERT_TRUE(player.ReadAheadProgress());
  const auto readAhead = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Waiting for the end of the read ahead gives the later check its meaning: on this slow card a
  // read begun at the switch would hardly be finished right after it.
  while (!player.ReadAheadProgress()->Finished() && std::chrono::steady_clock::now() < readAhead) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  player.Transport().SetSpeed(4.0);
  // 3.8 s of 4 s leaves 0.2 s to play, so the switch comes soon.
  player.Transport().Seek(3800000);
  player.Transport().Play();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The switch happens inside Tick, so the loop has to keep calling it. The deadline turns a
  // missing switch into a failed assertion instead of a hang.
  while (player.CurrentIndex() == 0 && std::chrono::steady_clock::now() < until) {
    player.Tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(player.CurrentIndex(), 1u);
  EXPECT_TRUE(player.CurrentSpool().Progress().Finished()) << "read ahead, whole";
  EXPECT_TRUE(player.Transport().Playing());
  EXPECT_LT(player.Transport().Position(), 2 * kMicrosPerSecond) << "from the next one's start";

  // The drive ends with its second recording: playback stops there.
  player.CurrentSpool().WaitUntil([](const SpoolProgress& p) { return p.Finished(); },
                                  std::chrono::seconds(60));
  player.Transport().Seek(3800000);
  // Shares the deadline of the loop above, so both together get 60 s.
  while (player.Transport().Playing() && std::chrono::steady_clock::now() < until) {
    player.Tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(player.CurrentIndex(), 1u);
  EXPECT_FALSE(player.Transport().Playing());

  // Opening by index reaches a recording outside the current drive.
  player.OpenRecording(3);  // PageDown twice
  EXPECT_EQ(player.CurrentIndex(), 3u);
  EXPECT_EQ(player.Status().name, "R20260101_120104");
  player.Transport().Seek(500000);
  player.Transport().MarkIn();
  EXPECT_FALSE(player.MarkedRange());
  player.Transport().Seek(1250000);
  player.Transport().MarkOut();
  ASSERT_TRUE(player.MarkedRange());
  // Marks are set in microseconds and the range is given in milliseconds: 500000 becomes 500,
  // 1250000 becomes 1250.
  EXPECT_EQ(player.MarkedRange()->fromMs, 500);
  EXPECT_EQ(player.MarkedRange()->toMs, 1250);
}

}  // namespace
