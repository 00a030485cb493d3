// The transport over a spool filled by hand and a clock moved by hand: which frame each
// camera shows at a seek target, frame steps across cameras of different rates, the
// marks and their loop, playback that waits for the read, the end.

#include "player/Playback.h"

#include <gtest/gtest.h>

#include "PlayerTestSupport.h"

using namespace playertest;

namespace {

// Two seconds read: the front camera at 15 fps, the rear at 10.
class PlaybackTest : public testing::Test {
 protected:
  // 30 frames at 15 fps and 20 at 10 both make 2 s. The last argument of AddFrames is the key
  // frame interval, so each camera has a key frame at 0 s and at 1 s. The spool stays unfinished
  // here, which lets a test add frames later.
  void SetUp() override {
    m_spool.SetFrameRates({15, 10});
    AddFrames(m_spool, 0, 30, 15);
    AddFrames(m_spool, 1, 20, 10);
  }
  // Tests about a recording read whole call this first; those about waiting for the read leave it
  // out.
  void Finish() { m_spool.Finish(ReadEnd::Whole); }
  std::array<std::optional<size_t>, 2> Shown() const {
    return {m_playback.FrameShown(0), m_playback.FrameShown(1)};
  }
  using Frames = std::array<std::optional<size_t>, 2>;

  // The playback is built over the spool and the clock, so it is declared after them: members are
  // constructed in this order and destroyed in reverse.
  Spool m_spool;
  FakeClock m_clock;
  Playback m_playback{m_spool, m_clock};
};

struct SeekCase {
  Micros target;
  Micros position;  // where the seek lands
  size_t front;
  size_t rear;
};

TEST_F(PlaybackTest, SeekShowsTheLastFrameOfEachCameraAtOrBeforeTheTarget) {
  Finish();
  // Frame n starts at n divided by the rate. At 1999999 us the front's frame 29 (from 1.933 s) and
  // the rear's 19 (from 1.9 s) have begun. Position differs from the target just where the target
  // lies outside the recording.
  const SeekCase cases[] = {
      {0, 0, 0, 0},
      {66666, 66666, 0, 0},  // 1/15 s is 66666.67 us: the front's frame 1 not yet
      {66667, 66667, 1, 0},
      {99999, 99999, 1, 0},
      {100000, 100000, 1, 1},      // the rear's frame 1 at exactly 0.1 s
      {1000000, 1000000, 15, 10},  // both at a key frame
      {1999999, 1999999, 29, 19},
      {5000000, 2000000, 29, 19},  // past the end: the end
      {-300000, 0, 0, 0},          // before the start: the start
  };
  for (const SeekCase& c : cases) {
    m_playback.Seek(c.target);
    EXPECT_EQ(m_playback.Position(), c.position) << c.target;
    EXPECT_EQ(Shown(), (Frames{c.front, c.rear})) << c.target;
  }
}

TEST_F(PlaybackTest, FrameStepsGoByTheFasterCameraAndTheOtherShowsItsFrameOfThatMoment) {
  Finish();
  // Front frame n stands at n/15 s, where the rear shows n * 10 / 15 rounded down: frame 2 at
  // 0.133 s gives 1, frame 3 at exactly 0.2 s gives 2, frame 4 at 0.267 s still gives 2.
  const Frames forward[] = {{1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}};
  for (const Frames& expected : forward) {
    m_playback.StepForward();
    EXPECT_EQ(Shown(), expected);
  }
  // The repeated last pair is a step back from the first frame, which stays where it is.
  const Frames back[] = {{4, 2}, {3, 2}, {2, 1}, {1, 0}, {0, 0}, {0, 0}};
  for (const Frames& expected : back) {
    m_playback.StepBack();
    EXPECT_EQ(Shown(), expected);
  }
  m_playback.End();
  m_playback.StepForward();  // nothing after the last frame
  EXPECT_EQ(Shown(), (Frames{29, 19}));
}

TEST(PlaybackSteps, AFasterRearCameraLeadsTheSteps) {
  Spool spool;
  spool.SetFrameRates({10, 30});
  AddFrames(spool, 0, 10, 10);
  AddFrames(spool, 1, 30, 30);
  spool.Finish(ReadEnd::Whole);
  FakeClock clock;
  Playback playback(spool, clock);
  // The camera with the higher rate leads, whichever index it has. Three of its steps of 1/30 s
  // reach 0.1 s, where the front's frame 1 begins; a position rounded to just below that would
  // still show frame 0.
  EXPECT_EQ(playback.SteppingCamera(), 1);
  playback.StepForward();
  playback.StepForward();
  playback.StepForward();
  EXPECT_EQ(playback.FrameShown(1), 3u);
  EXPECT_EQ(playback.FrameShown(0), 1u);
  EXPECT_FALSE(playback.Playing()) << "a step pauses";
}

TEST(PlaybackSteps, OneCameraOnlyStepsByItsFrames) {
  Spool spool;
  spool.SetFrameRates({0, 10});
  AddFrames(spool, 1, 10, 10);
  spool.Finish(ReadEnd::Whole);
  FakeClock clock;
  Playback playback(spool, clock);
  playback.StepForward();
  // One step is 1/10 s of the rear camera. The front, with rate 0 and no frames, neither sets the
  // step nor shows a picture.
  EXPECT_EQ(playback.Position(), 100000);
  EXPECT_FALSE(playback.FrameShown(0));
}

TEST_F(PlaybackTest, PlayingFollowsTheClockAtItsSpeed) {
  Finish();
  m_playback.SetSpeed(2.0);
  m_playback.Play();
  // 0.25 s at double speed is 0.5 s of recording: the front's frame 7 began at 0.467 s and its
  // frame 8 comes at 0.533 s, while the rear's frame 5 starts at exactly 0.5 s.
  m_clock.Advance(250000);
  EXPECT_EQ(m_playback.Update(), PlaybackEvent::None);
  EXPECT_EQ(m_playback.Position(), 500000);
  EXPECT_EQ(Shown(), (Frames{7, 5}));
  for (double asked : {0.1, 8.0}) {
    // Whatever speed is asked for, the one kept lies within the two limits.
    m_playback.SetSpeed(asked);
    EXPECT_GE(m_playback.Speed(), kMinSpeed);
    EXPECT_LE(m_playback.Speed(), kMaxSpeed);
  }
  m_playback.Pause();
  const Micros paused = m_playback.Position();
  m_clock.Advance(300000);
  EXPECT_EQ(m_playback.Position(), paused);
}

TEST_F(PlaybackTest, SkipsHomeAndEnd) {
  Finish();
  // A skip is bounded like a seek: 0 + 5 s lands on the end at 2 s, and 5 s back from there lands
  // on 0.
  m_playback.Skip(5 * kMicrosPerSecond);
  EXPECT_EQ(m_playback.Position(), 2000000);
  m_playback.Home();
  EXPECT_EQ(m_playback.Position(), 0);
  m_playback.End();
  EXPECT_EQ(Shown(), (Frames{29, 19}));
  m_playback.Skip(-5 * kMicrosPerSecond);
  EXPECT_EQ(m_playback.Position(), 0);
}

TEST_F(PlaybackTest, MarksKeepInBeforeOutAndTheLoopReturnsToIn) {
  Finish();
  // The out mark is set first on purpose: marks may come in either order as long as in ends up
  // before out.
  m_playback.Seek(1200000);
  m_playback.MarkOut();
  m_playback.Seek(500000);
  m_playback.MarkIn();
  ASSERT_TRUE(m_playback.GetMarks().Range());
  EXPECT_EQ(*m_playback.GetMarks().in, 500000);
  EXPECT_EQ(*m_playback.GetMarks().out, 1200000);

  m_playback.SetLoop(true);
  m_playback.Play();
  // Playing from the in mark at 0.5 s, this reaches 1.1 s, still inside the part. The next 0.1 s
  // reaches 1.2 s, and arriving at the out mark is enough to loop.
  m_clock.Advance(600000);
  EXPECT_EQ(m_playback.Update(), PlaybackEvent::None);
  m_clock.Advance(100000);
  EXPECT_EQ(m_playback.Update(), PlaybackEvent::Looped);
  EXPECT_EQ(m_playback.Position(), 500000);
  EXPECT_TRUE(m_playback.Playing());

  // An in mark at or after the out mark leaves no part marked: the out goes.
  m_playback.Seek(1500000);
  // The newer mark wins. In at 1.5 s drops the out at 1.2 s; then out at 1.0 s drops the in at 1.5
  // s.
  m_playback.MarkIn();
  EXPECT_FALSE(m_playback.GetMarks().out);
  m_playback.Seek(1000000);
  m_playback.MarkOut();
  EXPECT_FALSE(m_playback.GetMarks().in);
  EXPECT_EQ(*m_playback.GetMarks().out, 1000000);
}

TEST_F(PlaybackTest, PlayingPastTheReadWaitsThereAndGoesOnWhenMoreIsRead) {
  m_playback.SetListedLength(4 * kMicrosPerSecond);
  m_playback.Play();
  // 2.1 s lies past the 2 s read but within the 4 s listed, so this is a wait and not the end. The
  // clock is held while Playing stays true, which is how playback knows to go on by itself.
  m_clock.Advance(2100000);
  EXPECT_EQ(m_playback.Update(), PlaybackEvent::Waiting);
  EXPECT_FALSE(m_clock.Running());
  EXPECT_EQ(m_playback.Position(), 2100000);
  EXPECT_TRUE(m_playback.Playing());

  // Now 35 front frames reach 2.33 s and 24 rear frames 2.4 s, short of the 2.6 s needed to
  // resume. The next batch brings both cameras to 3.0 s.
  AddFrames(m_spool, 0, 5, 15);  // not yet half a second past the position
  AddFrames(m_spool, 1, 4, 10);
  EXPECT_EQ(m_playback.Update(), PlaybackEvent::Waiting);
  AddFrames(m_spool, 0, 10, 15);
  AddFrames(m_spool, 1, 6, 10);
  EXPECT_EQ(m_playback.Update(), PlaybackEvent::None);
  EXPECT_TRUE(m_clock.Running());
  m_clock.Advance(100000);
  EXPECT_EQ(m_playback.Position(), 2200000);
  EXPECT_EQ(Shown(), (Frames{33, 22}));
}

TEST_F(PlaybackTest, ASeekPastTheReadWaitsAtItsTarget) {
  m_playback.SetListedLength(4 * kMicrosPerSecond);
  m_playback.Play();
  // Seeking does not need the frames to be there: the position goes to 3.5 s, and the wait begins
  // at the next Update.
  m_playback.Seek(3500000);
  EXPECT_EQ(m_playback.Update(), PlaybackEvent::Waiting);
  EXPECT_EQ(m_playback.Position(), 3500000) << "the listed length bounds a seek while reading";
  EXPECT_EQ(Shown(), (Frames{29, 19})) << "the last frames read stay shown meanwhile";
}

TEST_F(PlaybackTest, TheEndOfAWholeReadStopsPlaybackAndPlayStartsAgain) {
  m_playback.SetListedLength(10 * kMicrosPerSecond);
  Finish();
  EXPECT_EQ(m_playback.Length(), 2000000) << "once read, the length is what was read";
  m_playback.Play();
  // The clock runs to 2.5 s, but the position is brought back to the end at 2 s. Play from there
  // starts over at 0 rather than ending again at once.
  m_clock.Advance(2500000);
  EXPECT_EQ(m_playback.Update(), PlaybackEvent::ReachedEnd);
  EXPECT_FALSE(m_playback.Playing());
  EXPECT_EQ(m_playback.Position(), 2000000);
  m_playback.Play();
  EXPECT_EQ(m_playback.Position(), 0);
}

TEST_F(PlaybackTest, AnotherSpoolStartsAtItsBeginningWithoutMarks) {
  Finish();
  m_playback.Seek(1000000);
  m_playback.MarkIn();
  Spool next;
  next.SetFrameRates({15, 10});
  AddFrames(next, 0, 15, 15);
  // The new spool has a rear rate but no rear frames, so that camera shows nothing: the rate alone
  // does not make a picture.
  m_playback.SetSpool(next);
  EXPECT_EQ(m_playback.Position(), 0);
  EXPECT_FALSE(m_playback.GetMarks().in);
  EXPECT_EQ(m_playback.FrameShown(0), 0u);
  EXPECT_FALSE(m_playback.FrameShown(1));
}

}  // namespace
