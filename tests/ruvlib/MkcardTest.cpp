// mkcard: manifests turned into card images, checked through the library as the
// program would read them; bad manifests rejected with their line.

#include <algorithm>
#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "device/FileInfoRecord.h"
#include "tests/ruvlib/StandInTestSupport.h"

namespace {

using namespace ruvtest;
using ::testing::HasSubstr;

// Runs the mkcard program on manifests written to a temporary folder and judges the outcome in two
// ways. Rejected manifests are checked by exit code, by the file and line named in the output, and
// by the absence of an image. Accepted ones become the library's card through RUVLIB_CARD and are
// read back through its listing, file info and playback calls. The fixture's handle is created
// before any card is set, so a test has to put its card in place before it asks that handle for
// recordings.
const fs::path kMedia = fs::path(KOLVEX_TESTDATA_DIR) / "media";

class MkcardTest : public ::testing::Test {
 protected:
  // Builds the card and makes it the library's card.
  void UseCard(const std::string& manifest) {
    // The old setting must go first. If the new ScopedEnv were built while the old one lived, it
    // would save the old card's path, and the old one's destructor would then put back the earlier
    // value and wipe out the new card.
    m_card.reset();
    // The counter gives each card of a test its own file, card0.img and then card1.img, so a
    // second call does not write over the image the library may be reading.
    m_card = std::make_unique<ScopedEnv>(
        "RUVLIB_CARD",
        MakeCard(m_dir.Path(), manifest, "card" + std::to_string(m_cards++) + ".img").string());
  }
  // Uses EXPECT because a function that returns a value cannot use ASSERT. After a failed lookup
  // the test goes on with the record as it is.
  FileInfoRecord Info(uint8_t category, const std::string& name) {
    FileInfoRecord r;
    EXPECT_EQ(Api().GetFileInfo(m_h, category, name.c_str(), r.data()), 1) << name;
    return r;
  }
  // Asks for the count first and passes it as the capacity, so the listing has to return exactly
  // that number. An index past the listed entries throws from at(), except index 0 of an empty
  // category, which reads a zero.
  uint32_t ListedSize(uint8_t category, size_t index, int32_t* seconds = nullptr) {
    const int32_t n = Api().GetFileCnt(m_h, category);
    // At least one slot is kept even for an empty category, so that the pointers handed to the
    // library are real ones. Each name takes 40 bytes, so three recordings need 120.
    std::vector<char> names(40 * std::max(n, 1));
    std::vector<uint32_t> first(std::max(n, 1)), sizes(std::max(n, 1));
    std::vector<int32_t> secs(std::max(n, 1));
    EXPECT_EQ(Api().GetFileListTt(m_h, category, n, names.data(), first.data(), sizes.data(),
                                  secs.data()),
              n);
    if (seconds) *seconds = secs.at(index);
    return sizes.at(index);
  }

  // Declared first and so destroyed last: the handle is deleted and the variable restored before
  // the folder with the images is removed.
  TempDir m_dir;
  std::unique_ptr<ScopedEnv> m_card;
  int m_cards = 0;
  Handle m_h;
};

// ---- Bad manifests ----

TEST_F(MkcardTest, BadManifestsAreRejectedWithTheirLine) {
  // This file can be opened, so the case that names it fails on its contents and not on a missing
  // file.
  WriteText(m_dir / "not-video.h264", "plain text, no start code");
  struct Case {
    std::string manifest;
    int line;
    const char* message;
  };
  const std::string ok = "recording 0 E1\n  fps 15 10\n";
  const Case cases[] = {
      {"size 5\n", 1, "must follow a 'recording'"},
      {"# comment\n\nrecording 0 " + std::string(41, 'E') + "\n", 3, "at most 40"},
      {"recording 0 E\\x4\n", 1, "bad escape"},
      {"recording 0 E\\q\n", 1, "bad escape"},
      {"recording 0 E\\x00\n", 1, "NUL"},
      {"recording 5 E1\n", 1, "category 5 is out of range"},
      {"recording 0\n", 1, "takes 2 value(s)"},
      {"recording 0 E1 extra\n", 1, "takes 2 value(s)"},
      {"partition 1 2 3\n", 1, "takes 5 value(s)"},
      {"partition 1 2 3 4 99999999999\n", 1, "out of range"},
      {"flags 0 0 0 0 256\n", 1, "out of range"},
      {"flags 0 0 0 0 x\n", 1, "bad number 'x'"},
      {ok + "  frame ch=0 kind=1 data=abc\n", 3, "odd number"},
      {ok + "  frame ch=0 kind=1 data=zz\n", 3, "bad hex"},
      {ok + "  frame ch=0 kind=1 colour=red\n", 3, "unknown option 'colour'"},
      {ok + "  frame ch=0 kind=1 data=00 data=11\n", 3, "given twice"},
      {ok + "  frame ch=300 kind=1\n", 3, "ch 300 is out of range"},
      {ok + "  frame kind=1\n", 3, "missing value for ch"},
      {ok + "  frame ch=0 kind=1 size=3000000000\n", 3, "out of range"},
      {ok + "  frame ch=0 kind=1 noequals\n", 3, "expected key=value"},
      {ok + "  count 70000 1\n", 3, "out of range"},
      {ok + "  seconds\n", 3, "takes 1 value(s)"},
      {ok + "  bogus 1\n", 3, "unknown statement 'bogus'"},
      {ok + "  media rear=x.h264\n", 3, "media needs front="},
      {ok + "  media front=missing.h264\n", 3, "cannot open"},
      {ok + "  media front=not-video.h264\n", 3, "no H.264 start code"},
      {"recording 0 E1\n  media front=" + (kMedia / "front.h264").string() + "\n", 2, "frame rate"},
      {ok + "  media front=" + (kMedia / "front.h264").string() +
           " rear=" + (kMedia / "rear.h264").string() + "\n  fps 15 0\n",
       3, "rear video needs its frame rate"},
      {"generate count=0 category=1 letter=R\n", 1, "out of range"},
      {"generate count=5 category=1 letter=RR\n", 1, "one character"},
      {"generate count=5 category=7 letter=R\n", 1, "out of range"},
  };
  // The cases share one image path that is not cleared in between. If one of them leaves an image
  // behind, the later ones fail their existence checks too, so the first failure is the one to
  // look at.
  for (const Case& c : cases) {
    const fs::path manifest = m_dir / "bad.manifest";
    const fs::path image = m_dir / "bad.img";
    WriteText(manifest, c.manifest);
    const ProcessResult r = RunMkcard(manifest, image);
    EXPECT_EQ(r.exitCode, 1) << c.manifest;
    EXPECT_THAT(r.AllOutput(), HasSubstr("bad.manifest:" + std::to_string(c.line) + ": "))
        << c.manifest;
    EXPECT_THAT(r.AllOutput(), HasSubstr(c.message)) << c.manifest;
    EXPECT_FALSE(fs::exists(image)) << c.manifest;
    EXPECT_FALSE(fs::exists(image.string() + ".part")) << c.manifest;
  }
}

TEST_F(MkcardTest, AFailedRunLeavesTheOldImageAlone) {
  const fs::path image = MakeCard(m_dir.Path(), "recording 0 E1\n", "keep.img");
  const auto before = ReadBytes(image);
  WriteText(m_dir / "keep.manifest",
            "recording 0 E1\nrecording 1 R1\n  fps 15 10\n  media front=gone.h264\n");
  const ProcessResult r = RunMkcard(m_dir / "keep.manifest", image);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.AllOutput(), HasSubstr("keep.manifest:4: cannot open"));
  // Compares every byte, since a rewritten image could have the same size and still differ.
  EXPECT_EQ(ReadBytes(image), before);
  EXPECT_FALSE(fs::exists(image.string() + ".part"));
}

TEST_F(MkcardTest, CommandLineMistakesAreReported) {
  // Without arguments the exit code is 2, which keeps a wrong command line apart from a failed
  // run, which gives 1.
  EXPECT_EQ(RunProcess({MkcardProgram().string()}).exitCode, 2);
  WriteText(m_dir / "m.manifest", "recording 0 E1\n");
  ProcessResult r = RunMkcard(m_dir / "missing.manifest", m_dir / "x.img");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.AllOutput(), HasSubstr("cannot open"));
  // The manifest is valid this time, so the missing output folder is the only thing that can fail.
  r = RunMkcard(m_dir / "m.manifest", m_dir / "no-folder" / "x.img");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.AllOutput(), HasSubstr("no-folder"));
}

TEST_F(MkcardTest, AFullDiskIsReportedAndLeavesNoImage) {
#ifdef _WIN32
  // The skip returns from the test, so the code below is still compiled on Windows but never run
  // there.
  GTEST_SKIP() << "the full disk is made with the POSIX shell's ulimit -f";
#endif
  // A file size limit stands in for a full disk: writes past 64 KiB fail (EFBIG).
  WriteText(m_dir / "big.manifest",
            "recording 0 E1\n  frame ch=0 kind=1 flag=1 data=00 pad=200000\n");
  // Ignoring XFSZ matters: by default the signal kills a process that writes past the limit, and
  // an ignored signal stays ignored across exec, so mkcard sees a failed write instead. The first
  // argument after the script becomes $0, the program, and the other two arrive as "$@". The
  // payload is 1 + 200000 bytes, well past the limit.
  const ProcessResult r = RunProcess(
      {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 64; exec \"$0\" \"$@\"", MkcardProgram().string(),
       (m_dir / "big.manifest").string(), (m_dir / "big.img").string()});
  const std::string output = r.AllOutput();
  // Codes from 128 up are the shell's way to report death by a signal. That would mean the write
  // error never reached mkcard, so the later checks would say nothing.
  ASSERT_LT(r.exitCode, 128) << "mkcard was killed: " << output;
  EXPECT_EQ(r.exitCode, 1) << output;
  EXPECT_THAT(output, HasSubstr("cannot write"));
  EXPECT_FALSE(fs::exists(m_dir / "big.img"));
  EXPECT_FALSE(fs::exists(m_dir / "big.img.part"));
}

// ---- Explicit frames ----

TEST_F(MkcardTest, ExplicitFramesRoundTrip) {
  UseCard(
      "recording 0 E1\n"
      "  fps 2 1\n"
      "  frame ch=0 kind=2 data=01020304\n"  // audio before any video
      "  frame ch=0 kind=1 flag=1 data=0000000167640028 pad=3\n"
      "  frame ch=5 kind=2 data=beef value=77\n"
      "  frame ch=0 kind=1 data=00000001419a size=-12\n"         // declares a negative size
      "  frame ch=1 kind=1 flag=1 data=00000001 size=2000000\n"  // declares more than it holds
      "  frame ch=9 kind=7 flag=200\n"                           // empty payload, odd values
      "  end 3\n");
  // The recording names no start parameter, so it has the default for the first one on a card,
  // 1000.
  const Playback p = PlayAll(m_h, 0, 1000);
  // This is the number from the manifest's "end 3", handed out once the frames are used up.
  EXPECT_EQ(p.result, 3);
  ASSERT_EQ(p.frames.size(), 6u);
  struct Expected {
    uint8_t channel, kind, flag;
    int32_t size;
    uint32_t value;
  };
  // The last column is the frame's position in the recording unless value= is given. The third
  // frame says 77, and the next one is still 3, so a given value does not shift those after it.
  // The declared sizes -12 and 2000000 come through unchanged, while the second frame's 11 is 8
  // data bytes plus 3 of padding.
  const Expected expected[] = {{0, 2, 0, 4, 0},   {0, 1, 1, 11, 1},      {5, 2, 0, 2, 77},
                               {0, 1, 0, -12, 3}, {1, 1, 1, 2000000, 4}, {9, 7, 200, 0, 5}};
  for (size_t i = 0; i < p.frames.size(); ++i) {
    EXPECT_EQ(p.frames[i].channel, expected[i].channel) << i;
    EXPECT_EQ(p.frames[i].kind, expected[i].kind) << i;
    EXPECT_EQ(p.frames[i].flag, expected[i].flag) << i;
    EXPECT_EQ(p.frames[i].size, expected[i].size) << i;
    EXPECT_EQ(p.frames[i].value, expected[i].value) << i;
  }
  // The last three zeros are the pad=3 bytes.
  EXPECT_EQ(p.frames[1].payload, (std::vector<uint8_t>{0, 0, 0, 1, 0x67, 0x64, 0, 0x28, 0, 0, 0}));
  EXPECT_EQ(p.frames[2].payload, (std::vector<uint8_t>{0xbe, 0xef}));

  // Defaults computed from the frames: all payload bytes, front frames / front fps,
  // and per camera the video frames and bytes.
  int32_t seconds = -1;
  // Adds up the bytes each frame really holds, 27 in all. The frame that declares -12 counts as 6
  // and the one that declares 2000000 as 4.
  EXPECT_EQ(ListedSize(0, 0, &seconds), 4u + 11 + 2 + 6 + 4 + 0);
  EXPECT_EQ(seconds, 1);  // 2 front frames at 2 fps
  const FileInfoRecord info = Info(0, "E1");
  // Only video frames on channels 0 and 1 count for the two cameras. Camera 0 has 11 + 6 = 17
  // bytes in 2 frames, without the 4 audio bytes on the same channel, and the kind 7 frame on
  // channel 9 belongs to neither.
  EXPECT_EQ(info.count(0), 2);
  EXPECT_EQ(info.count(1), 1);
  EXPECT_EQ(info.sizeBytes(0), 17u);
  EXPECT_EQ(info.sizeBytes(1), 4u);
  EXPECT_EQ(info.startParam(), 1000u);
}

TEST_F(MkcardTest, OverlongPayloadsFillExactlyTheFrameBuffer) {
  UseCard(
      "recording 0 E1\n"
      "  frame ch=0 kind=1 flag=1 data=0000000167 pad=1048600\n"
      "  frame ch=0 kind=1 data=0000000141\n");
  // A guard area after the 1 MiB the caller owns must stay untouched.
  const size_t guard = 4096;
  // The first payload is 5 + 1048600 = 1048605 bytes, 29 more than the 1048576 of a 1 MiB buffer.
  // The 0xCD fill makes a write into the guard area visible.
  FrameReader reader(ruv::kFrameBufferBytes + guard, 0xCD);
  const std::vector<uint8_t>& buffer = reader.buffer;
  Api().PBStart(m_h, 0, 0, 1000);
  ASSERT_EQ(ReadFrame(m_h, reader), 0);
  // The size tells the full payload length, not how much of it was copied, so a reader has to
  // limit it to the buffer itself.
  EXPECT_EQ(reader.size, 5 + 1048600);
  EXPECT_EQ(buffer[4], 0x67);
  // The padding's zero has replaced the 0xCD fill here, so the copy reaches the very last byte of
  // the buffer.
  EXPECT_EQ(buffer[ruv::kFrameBufferBytes - 1], 0);
  EXPECT_TRUE(std::all_of(buffer.end() - guard, buffer.end(), [](uint8_t b) { return b == 0xCD; }));
  // The rest of the long payload is skipped, not delivered as the next frame.
  ASSERT_EQ(ReadFrame(m_h, reader), 0);
  EXPECT_EQ(reader.size, 5);
  EXPECT_EQ(buffer[4], 0x41);
  EXPECT_EQ(reader.value, 1u);
}

TEST_F(MkcardTest, EndZeroMakesALibraryThatNeverEnds) {
  UseCard("recording 0 E1\n  frame ch=0 kind=1 flag=1 data=0000000167\n  end 0\n");
  // "end 0" makes the final result the same as that of a delivered frame, so only the limit stops
  // the loop. The -1 below comes from PlayAll and not from the library.
  const Playback p = PlayAll(m_h, 0, 1000, 50);
  EXPECT_EQ(p.result, -1);  // still going after 50 calls
  ASSERT_EQ(p.frames.size(), 50u);
  // Only the first call delivered a frame; the rest returned 0 with the outputs as they were.
  EXPECT_EQ(p.frames[0].size, 5);
  // PlayAll starts each call with a zeroed frame, so zeros here mean that the library wrote
  // nothing.
  for (size_t i = 1; i < p.frames.size(); ++i) {
    EXPECT_EQ(p.frames[i].size, 0) << i;
    EXPECT_EQ(p.frames[i].channel, 0) << i;
  }
}

TEST_F(MkcardTest, ListAndFileInfoValuesCanBeGiven) {
  UseCard(
      "partition -1 2147483647 0 0 -2147483648\n"
      "flags 9 8 7 6 5\n"
      "recording 3 M\\x83\\x5c\n"
      "  size 4294967295\n  seconds 125\n  first 4711\n"
      "  fps 30 15\n  picture 1280 720 640 480\n  count 1800 900\n"
      "  camera-bytes 1000 2000\n  gsensor -3\n  start-param 4711\n");
  int32_t seconds = 0;
  // The largest unsigned 32-bit value; it would show as -1 if it passed through a signed type. It
  // also replaces the size computed from the frames, which would be 0 as there are none.
  EXPECT_EQ(ListedSize(3, 0, &seconds), 4294967295u);
  EXPECT_EQ(seconds, 125);
  // The second byte of the pair, 0x5c, is the backslash itself. The manifest has to write it as an
  // escape, and the name must then match byte for byte.
  const FileInfoRecord info = Info(3, "M\x83\x5c");
  EXPECT_EQ(info.startParam(), 4711u);
  EXPECT_EQ(info.fps(0), 30);
  EXPECT_EQ(info.fps(1), 15);
  EXPECT_EQ(info.width(0), 1280);
  EXPECT_EQ(info.height(0), 720);
  EXPECT_EQ(info.width(1), 640);
  EXPECT_EQ(info.height(1), 480);
  EXPECT_EQ(info.count(0), 1800);
  EXPECT_EQ(info.count(1), 900);
  EXPECT_EQ(info.sizeBytes(0), 1000u);
  EXPECT_EQ(info.sizeBytes(1), 2000u);
  EXPECT_EQ(info.gSensor(), -3);
  int32_t p[5];
  Api().GetPartitionSize(m_h, &p[0], &p[1], &p[2], &p[3], &p[4]);
  // The manifest gives both ends of the signed 32-bit range, so a narrower or unsigned step on the
  // way would change them.
  EXPECT_THAT(p, ::testing::ElementsAre(-1, INT32_MAX, 0, 0, INT32_MIN));
  uint8_t f[5];
  Api().GetFileFlag(m_h, &f[0], &f[1], &f[2], &f[3], &f[4]);
  EXPECT_THAT(f, ::testing::ElementsAre(9, 8, 7, 6, 5));
  // Playback finds the recording by its start parameter. It has no frames, so the first read
  // already gives the end.
  EXPECT_EQ(PlayAll(m_h, 3, 4711).result, ruv::kPlaybackEnd);
  EXPECT_EQ(PlayAll(m_h, 3, 1000).result, ruv::kPlaybackError);  // the default was replaced
}

// ---- Media ----

TEST_F(MkcardTest, MediaAndExplicitFramesKeepTheirWrittenOrder) {
  UseCard(
      "recording 0 E1\n"
      "  fps 15 10\n"
      "  frame ch=0 kind=2 data=aa\n"
      "  media front=" +
      (kMedia / "front.h264").string() + " audio=" + (kMedia / "audio.pcm").string() +
      " max-seconds=1 audio-channel=5\n"
      "  frame ch=6 kind=2 data=bb\n");
  const Playback p = PlayAll(m_h, 0, 1000);
  // One explicit frame, 15 video frames from one second at 15 fps, 4 audio blocks and the closing
  // explicit frame make 21.
  ASSERT_EQ(p.frames.size(), 1u + 15 + 4 + 1);
  EXPECT_EQ(p.frames.front().payload, std::vector<uint8_t>{0xaa});
  EXPECT_EQ(p.frames.back().payload, std::vector<uint8_t>{0xbb});
  // Positions run on through media and explicit frames alike, so the last of the 21 frames is
  // number 20.
  EXPECT_EQ(p.frames.back().value, 20u);
  size_t audio = 0;
  // Leaves out the first and last frames: both are explicit audio frames and would upset the count
  // and the channel check.
  for (size_t i = 1; i + 1 < p.frames.size(); ++i) {
    if (p.frames[i].kind == ruv::kKindAudio) {
      EXPECT_EQ(p.frames[i].channel, 5);
      EXPECT_EQ(p.frames[i].size, 4000);
      ++audio;
    }
  }
  EXPECT_EQ(audio, 4u);
  EXPECT_EQ(p.frames[1].flag, 1);  // the front stream opens with its key frame
}

TEST_F(MkcardTest, PathsAreRelativeToTheManifestFolder) {
  fs::create_directories(m_dir / "cards" / "media");
  fs::copy_file(kMedia / "rear.h264", m_dir / "cards" / "media" / "r.h264");
  WriteText(m_dir / "cards" / "c.manifest",
            "recording 0 E1\n  fps 10 0\n  media front=media/r.h264\n");
  // Run from another working directory: the manifest's folder decides.
  ProcessOptions fromRoot;
  // From here the relative path media/r.h264 leads nowhere, so the run can succeed only if the
  // path is resolved against the manifest's folder.
  fromRoot.workingDirectory = "/";
  const ProcessResult r =
      RunProcess({MkcardProgram().string(), (m_dir / "cards" / "c.manifest").string(),
                  (m_dir / "c.img").string()},
                 fromRoot);
  ASSERT_EQ(r.exitCode, 0) << r.AllOutput();
  ScopedEnv card("RUVLIB_CARD", (m_dir / "c.img").string());
  // The rear clip serves as front video here. Without max-seconds the whole clip is taken, 40
  // frames.
  EXPECT_EQ(PlayAll(m_h, 0, 1000).frames.size(), 40u);
}

// ---- generate ----

TEST_F(MkcardTest, GenerateMakesManyDistinctPlayableRecordings) {
  // The generated blocks stand between written recordings, so the checks below can tell whether
  // numbering carries on across both sorts.
  UseCard(
      "recording 0 E1\n"
      "generate count=10000 category=1 letter=R\n"
      "generate count=3 category=4 letter=E frames=5\n"
      "recording 2 P1\n");
  ASSERT_EQ(Api().GetFileCnt(m_h, 1), 10000);
  std::vector<char> names(10000 * 40);
  std::vector<uint32_t> first(10000), sizes(10000);
  std::vector<int32_t> seconds(10000);
  ASSERT_EQ(
      Api().GetFileListTt(m_h, 1, 10000, names.data(), first.data(), sizes.data(), seconds.data()),
      10000);
  std::set<std::string> unique;
  std::set<uint32_t> distinctSizes;
  for (size_t i = 0; i < 10000; ++i) {
    // The length is capped at 40 because a name that fills its slot has no terminating NUL.
    const std::string name(names.data() + 40 * i, strnlen(names.data() + 40 * i, 40));
    ASSERT_EQ(name.size(), 16u) << name;  // R + YYYYMMDD_HHMMSS
    EXPECT_EQ(name[0], 'R');
    EXPECT_EQ(name[9], '_');
    unique.insert(name);
    distinctSizes.insert(sizes[i]);
    EXPECT_GT(seconds[i], 0);
  }
  EXPECT_EQ(unique.size(), 10000u);
  // Sizes may repeat, so this asks only for clear variety, while the names above must all differ.
  EXPECT_GT(distinctSizes.size(), 100u);
  // Start parameters run on across generated recordings.
  const Playback last = PlayAll(m_h, 1, 1000 + 10000);
  EXPECT_EQ(last.result, ruv::kPlaybackEnd);
  // Two frames is what generate makes when frames= is left out; the category 4 block asks for 5.
  ASSERT_EQ(last.frames.size(), 2u);
  EXPECT_EQ(last.frames[0].flag, 1);
  EXPECT_EQ(Api().GetFileCnt(m_h, 4), 3);
  EXPECT_EQ(PlayAll(m_h, 4, 1000 + 10003).frames.size(), 5u);
  FileInfoRecord info;
  ASSERT_EQ(Api().GetFileInfo(m_h, 2, "P1", info.data()), 1);
  EXPECT_EQ(info.startParam(), 1000u + 10004);
}

}  // namespace
