// The stand-in device library's card: present while the image named by RUVLIB_CARD is
// a card file, pulled when it goes, read afresh when it is replaced.

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <array>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/ruvlib/StandInTestSupport.h"

namespace {

using namespace ruvtest;

// Changes the image file that RUVLIB_CARD names while one device handle stays open, and checks
// what the library's card check, listing and playback then report. Most tests copy a ready-made
// card to the fixture's path, set the variable for the scope, and then rename or replace the file.
// The same handle is asked before and after, so the library has to notice the change by itself.
const fs::path kTestData = KOLVEX_TESTDATA_DIR;

// ---- Card presence ----

class CardPresenceTest : public ::testing::Test {
 protected:
  // Both outputs start with non-zero markers, so one the library leaves alone is noticed. Each
  // call also checks that the info block is all zeros and that the result is 1 exactly when the
  // drive is not 0.
  uint8_t Drive() {
    uint8_t drive = 0xEE;
    std::array<uint8_t, ruv::kDeviceInfoBytes> info;
    info.fill(0xCC);
    const int32_t r = Api().CheckDevice(m_h, &drive, info.data());
    EXPECT_TRUE(std::all_of(info.begin(), info.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(r, drive != 0 ? 1 : 0);
    return drive;
  }

  TempDir m_dir;
  // Built from m_dir, which therefore has to be declared before it.
  fs::path m_image = m_dir / "card.img";
  Handle m_h;
};

TEST_F(CardPresenceTest, DriveNumberFollowsTheEnvironment) {
  fs::copy_file(kTestData / "small-card.img", m_image);
  {
    ScopedEnv card("RUVLIB_CARD", "");
    EXPECT_EQ(Drive(), 0);
  }
  ScopedEnv card("RUVLIB_CARD", m_image.string());
  EXPECT_EQ(Drive(), 1);  // the default drive
  // Whole numbers from 0 to 255 are taken as they are. Anything out of range, such as 256 or -2,
  // or not wholly a number, such as 2x, falls back to drive 1.
  const std::pair<const char*, uint8_t> cases[] = {{"3", 3},  {"255", 255}, {"0", 0},  {"256", 1},
                                                   {"-2", 1}, {"x", 1},     {"2x", 1}, {"", 1}};
  for (const auto& [text, expected] : cases) {
    ScopedEnv drive("RUVLIB_CARD_DRIVE", text);
    uint8_t d = 0xEE;
    Api().CheckDevice(m_h, &d, nullptr);
    EXPECT_EQ(d, expected) << "RUVLIB_CARD_DRIVE=" << text;
  }
}

TEST_F(CardPresenceTest, RenamingTheImageAwayAndBackPullsAndInsertsTheCard) {
  fs::copy_file(kTestData / "small-card.img", m_image);
  ScopedEnv card("RUVLIB_CARD", m_image.string());
  ScopedEnv drive("RUVLIB_CARD_DRIVE", "4");
  EXPECT_EQ(Drive(), 4);
  // Repeated so that state left over from one removal would show in the next round.
  for (int round = 0; round < 3; ++round) {
    fs::rename(m_image, m_dir / "away.img");
    EXPECT_EQ(Drive(), 0);
    EXPECT_EQ(Api().GetFileCnt(m_h, 0), 0);
    fs::rename(m_dir / "away.img", m_image);
    EXPECT_EQ(Drive(), 4);
    EXPECT_EQ(Api().GetFileCnt(m_h, 0), 1);
  }
}

TEST_F(CardPresenceTest, AReplacedImageIsReadAfresh) {
  const fs::path first = MakeCard(m_dir.Path(), "recording 0 E1\n", "first.img");
  const fs::path second =
      MakeCard(m_dir.Path(), "recording 0 E1\nrecording 0 E2\nrecording 2 P1\n", "second.img");
  fs::copy_file(first, m_image);
  ScopedEnv card("RUVLIB_CARD", m_image.string());
  EXPECT_EQ(Api().GetFileCnt(m_h, 0), 1);
  // On POSIX the rename swaps the file in one step and the path is never missing, so the library
  // must recognise a different file and not just an absent one.
  fs::rename(second, m_image);
  EXPECT_EQ(Api().GetFileCnt(m_h, 0), 2);
  EXPECT_EQ(Api().GetFileCnt(m_h, 2), 1);
}

TEST_F(CardPresenceTest, PullingTheCardDuringPlaybackGivesTwo) {
  fs::copy_file(kTestData / "small-card.img", m_image);
  ScopedEnv card("RUVLIB_CARD", m_image.string());
  Api().PBInit(m_h);
  Api().PBStart(m_h, 0, 0, 1000);
  FrameReader reader;
  for (int i = 0; i < 10; ++i) ASSERT_EQ(ReadFrame(m_h, reader), 0);
  fs::rename(m_image, m_dir / "away.img");
  // A marker: the call that reports the lost card must leave the outputs alone.
  reader.value = 12345;
  EXPECT_EQ(ReadFrame(m_h, reader), ruv::kPlaybackCardLost);
  EXPECT_EQ(reader.value, 12345u);
  // Putting it back does not resume the interrupted playback.
  fs::rename(m_dir / "away.img", m_image);
  EXPECT_EQ(ReadFrame(m_h, reader), ruv::kPlaybackCardLost);
  // A new start does clear the lost state. The 116 frames are 60 front, 40 rear and 16 audio.
  EXPECT_EQ(PlayAll(m_h, 0, 1000).frames.size(), 116u);
}

TEST_F(CardPresenceTest, ReplacingTheImageDuringPlaybackGivesTwo) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows refuses to rename a file over one that is open";
#endif
  // The new card also has a category 0 recording with start parameter 1000, and the running
  // playback must still not carry on into it.
  const fs::path other = MakeCard(m_dir.Path(), "recording 0 E1\n", "other.img");
  fs::copy_file(kTestData / "small-card.img", m_image);
  ScopedEnv card("RUVLIB_CARD", m_image.string());
  Api().PBStart(m_h, 0, 0, 1000);
  FrameReader reader;
  ASSERT_EQ(ReadFrame(m_h, reader), 0);
  fs::rename(other, m_image);
  EXPECT_EQ(ReadFrame(m_h, reader), ruv::kPlaybackCardLost);
}

TEST_F(CardPresenceTest, ImagesThatAreNoCardFile) {
  fs::create_directory(m_dir / "folder.img");
  WriteText(m_dir / "empty.img", "");
  WriteText(m_dir / "text.img", "recording 0 E1\n");
  std::vector<std::string> names = {"folder.img", "empty.img", "text.img", "missing.img"};
#ifndef _WIN32
  // Opening a FIFO for reading normally blocks until a writer appears, and /dev/zero never comes
  // to an end, so either could hang a library that does not look at the file type or contents
  // first.
  ASSERT_EQ(mkfifo((m_dir / "fifo.img").c_str(), 0600), 0);  // must not hang the open
  names.insert(names.end(), {"fifo.img", "/dev/zero"});
#endif
  for (const std::string& name : names) {
    ScopedEnv card("RUVLIB_CARD", name[0] == '/' ? std::string(name) : (m_dir / name).string());
    EXPECT_EQ(Drive(), 0) << name;
    EXPECT_EQ(Api().GetFileCnt(m_h, 0), 0) << name;
    EXPECT_EQ(PlayAll(m_h, 0, 1000).result, ruv::kPlaybackError) << name;
  }
}

}  // namespace
