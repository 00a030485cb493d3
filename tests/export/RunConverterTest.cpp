// The conversion of a recording (a run of one) into its AVI files through the stand-in
// device library: which frames reach which file, the file names, frame sizes, a library
// that never ends, and real media read back by ffprobe and ffmpeg.

#include "export/RunConverter.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ExportTestSupport.h"
#include "device/RuvBinding.h"
#include "export/AviWriter.h"
#include "platform/TextEncoding.h"
#include "tests/support/BuildFolders.h"
#include "tests/support/CardImages.h"
#include "tests/support/Files.h"
#include "tests/support/MediaProbe.h"

using namespace exporttest;
using namespace testsupport;
using testing::HasSubstr;
using Strings = std::vector<std::string>;

namespace {

// "<chunk id> <size> <first bytes in hex>" for each chunk of a file.
Strings Describe(const fs::path& file) {
  Strings lines;
  for (const AviChunk& c : ReadAviChunks(file)) {
    char hex[3];
    std::string line = c.id + " " + std::to_string(c.payload.size()) + " ";
    for (size_t i = 0; i < c.payload.size() && i < 6; ++i) {
      std::snprintf(hex, sizeof hex, "%02X", c.payload[i]);
      line += hex;
    }
    lines.push_back(line);
  }
  return lines;
}

class ConversionTest : public StandInCardTest {
 protected:
  RecordingResult Convert(const std::string& name) {
    return ConvertOne(m_lib, m_front, m_rear, m_out, name);
  }
  fs::path Out(const std::string& name) const { return m_out / name; }

  fs::path m_out = [this] {
    fs::create_directory(m_dir / "out");
    return m_dir / "out";
  }();
  CAVIWriter m_front, m_rear;
};

// Explicit frames: which file each frame reaches, and in which order.
struct RoutingCase {
  const char* title;
  const char* frames;  // manifest frame lines
  Strings front;       // chunks of _F.avi; empty: no file
  Strings rear;
  RecordingOutcome outcome = RecordingOutcome::Saved;
};

void PrintTo(const RoutingCase& c, std::ostream* os) { *os << c.title; }

class RoutingTest : public ConversionTest, public testing::WithParamInterface<RoutingCase> {};

const RoutingCase kRoutingCases[] = {
    {"VideoBeforeOpeningFrameDropped",
     "frame ch=0 kind=1 flag=0 data=0000000167A0\n"  // no opening flag
     "frame ch=0 kind=1 flag=1 data=000001A1\n"      // three-byte start code
     "frame ch=0 kind=1 flag=1 data=000000\n"        // too short to hold a start code
     "frame ch=0 kind=2 flag=0 data=AA01\n"          // audio before any file: nowhere
     "frame ch=0 kind=1 flag=1 data=0000000167A2\n"  // opens the front file
     "frame ch=0 kind=1 flag=0 data=0000000141A3\n",
     {"00dc 6 0000000167A2", "00dc 6 0000000141A3"},
     {}},
    {"AudioFollowsOpenedFiles",
     "frame ch=0 kind=2 flag=0 data=AA00\n"  // neither open: dropped
     "frame ch=0 kind=1 flag=1 data=0000000167F0\n"
     "frame ch=0 kind=2 flag=0 data=AA01\n"  // front only
     "frame ch=1 kind=1 flag=1 data=0000000167B0\n"
     "frame ch=0 kind=2 flag=0 data=AA02\n"           // both
     "frame ch=1 kind=2 flag=0 data=AA03\n"           // rear channel's audio: both too
     "frame ch=1 kind=1 flag=1 data=0000000167B1\n",  // second opening frame: just video
     {"00dc 6 0000000167F0", "01wb 2 AA01", "01wb 2 AA02", "01wb 2 AA03"},
     {"00dc 6 0000000167B0", "01wb 2 AA02", "01wb 2 AA03", "00dc 6 0000000167B1"}},
    {"ExtraChannelsGiveAudioOnly",
     "frame ch=0 kind=1 flag=1 data=0000000167F0\n"
     "frame ch=5 kind=1 flag=1 data=0000000167C5\n"  // video of channel 5: nowhere
     "frame ch=5 kind=2 flag=0 data=AA05\n"
     "frame ch=6 kind=1 flag=1 data=0000000167C6\n"
     "frame ch=6 kind=2 flag=0 data=AA06\n"
     "frame ch=7 kind=2 flag=0 data=AA07\n"   // unknown channel
     "frame ch=0 kind=3 flag=0 data=AA08\n",  // unknown kind
     {"00dc 6 0000000167F0", "01wb 2 AA05", "01wb 2 AA06"},
     {}},
    {"FrontChannelAudioWaitsForFront",
     "frame ch=1 kind=1 flag=1 data=0000000167B0\n"
     "frame ch=0 kind=2 flag=0 data=AA00\n"  // front not open: dropped
     "frame ch=1 kind=2 flag=0 data=AA01\n"  // rear open: rear
     "frame ch=0 kind=1 flag=1 data=0000000167F0\n"
     "frame ch=0 kind=2 flag=0 data=AA02\n",  // both
     {"00dc 6 0000000167F0", "01wb 2 AA02"},
     {"00dc 6 0000000167B0", "01wb 2 AA01", "01wb 2 AA02"}},
    {"OddPayloadsKeepTheirLength",
     "frame ch=0 kind=1 flag=1 data=0000000167F0F1\n"
     "frame ch=0 kind=2 flag=0 data=AABBCC\n",
     {"00dc 7 0000000167F0", "01wb 3 AABBCC"},
     {}},
    {"ImpossibleSizesDropped",
     "frame ch=0 kind=1 flag=1 data=0000000167F0\n"
     "frame ch=0 kind=1 flag=0 data=0000000141E1 size=-6\n"
     "frame ch=0 kind=1 flag=0 data=0000000141E2 pad=1048576\n"  // one byte too many
     "frame ch=0 kind=2 flag=0 data=AA01 size=2000000\n"
     "frame ch=0 kind=1 flag=0 data=0000000141E3 pad=1048570\n"  // exactly the buffer
     "frame ch=0 kind=2 flag=0 data=AA02\n",
     {"00dc 6 0000000167F0", "00dc 1048576 0000000141E3", "01wb 2 AA02"},
     {},
     RecordingOutcome::Incomplete},
};

TEST_P(RoutingTest, FramesReachTheirFiles) {
  const RoutingCase& c = GetParam();
  UseCard(std::string("recording 0 E0001\n  fps 30 15\n  picture 64 48 32 24\n") + c.frames);
  const RecordingResult result = Convert("E0001");
  EXPECT_EQ(result.outcome, c.outcome) << result.detail;

  Strings expectedFiles;
  if (!c.front.empty()) expectedFiles.push_back("E0001_F.avi");
  if (!c.rear.empty()) expectedFiles.push_back("E0001_R.avi");
  EXPECT_EQ(ListFolder(m_out), expectedFiles);
  if (!c.front.empty()) {
    EXPECT_EQ(Describe(Out("E0001_F.avi")), c.front);
  }
  if (!c.rear.empty()) {
    EXPECT_EQ(Describe(Out("E0001_R.avi")), c.rear);
  }
}

INSTANTIATE_TEST_SUITE_P(Frames, RoutingTest, testing::ValuesIn(kRoutingCases),
                         [](const testing::TestParamInfo<RoutingCase>& info) {
                           return std::string(info.param.title);
                         });

// Frames left out are never a clean save; the files are kept, as they hold everything
// else the card delivered.
TEST_F(ConversionTest, ImpossibleSizesAreReported) {
  UseCard(
      "recording 0 E0001\n  fps 30 15\n  picture 64 48 32 24\n"
      "frame ch=0 kind=1 flag=1 data=0000000167F0\n"
      "frame ch=0 kind=1 flag=0 data=00 size=-1\n"
      "frame ch=0 kind=1 flag=0 data=00 size=1048577\n");
  const RecordingResult result = Convert("E0001");
  EXPECT_EQ(result.outcome, RecordingOutcome::Incomplete);
  EXPECT_THAT(result.detail, HasSubstr("2 frame(s) with an impossible size"));
  EXPECT_EQ(result.files, std::vector<fs::path>{Out("E0001_F.avi")});
  EXPECT_EQ(ListFolder(m_out), Strings{"E0001_F.avi"});
}

// The header takes each camera's picture size and frame rate from the file info.
TEST_F(ConversionTest, HeadersCarryEachCamerasSettings) {
  UseCard(
      "recording 2 P0001\n  fps 30 12\n  picture 1280 720 640 480\n"
      "frame ch=1 kind=1 flag=1 data=0000000167B0\n"
      "frame ch=0 kind=1 flag=1 data=0000000167F0\n");
  const RecordingResult result = Convert("P0001");
  ASSERT_EQ(result.outcome, RecordingOutcome::Saved) << result.detail;
  EXPECT_EQ(result.files, (std::vector<fs::path>{Out("P0001_F.avi"), Out("P0001_R.avi")}));
  const std::vector<uint8_t> f = ReadBytes(Out("P0001_F.avi"));
  const std::vector<uint8_t> r = ReadBytes(Out("P0001_R.avi"));
  EXPECT_EQ((std::vector<uint32_t>{U32At(f, 64), U32At(f, 68), U32At(f, 132), U32At(f, 300)}),
            (std::vector<uint32_t>{1280, 720, 30000, 8000}));
  EXPECT_EQ((std::vector<uint32_t>{U32At(r, 64), U32At(r, 68), U32At(r, 132), U32At(r, 300)}),
            (std::vector<uint32_t>{640, 480, 12000, 8000}));
}
// A Shift-JIS name whose trail byte is 0x5C ('\' on its own) is a plain name.
TEST_F(ConversionTest, ShiftJisNameBecomesUtf8FileName) {
  UseCard("recording 0 E\\x83\\x5c01\n  frame ch=0 kind=1 flag=1 data=0000000167F0\n");
  const RecordingResult result = Convert(
      "E\x83\x5c"
      "01");
  EXPECT_EQ(result.outcome, RecordingOutcome::Saved) << result.detail;
  EXPECT_EQ(ListFolder(m_out), Strings{"Eソ01_F.avi"});
}

TEST_F(ConversionTest, LibraryThatNeverEndsIsStopped) {
  UseCard(
      "recording 0 E0001\n  end 0\n"
      "frame ch=0 kind=1 flag=1 data=0000000167F0\n"
      "frame ch=1 kind=1 flag=1 data=0000000167B0\n");
  const RecordingResult result = Convert("E0001");
  EXPECT_EQ(result.outcome, RecordingOutcome::CutShort);
  EXPECT_THAT(result.detail, HasSubstr("delivered nothing usable"));
  EXPECT_TRUE(result.files.empty());
  // What was read stays under partial names, no final file, no temporary one.
  EXPECT_EQ(result.partialFiles,
            (std::vector<fs::path>{Out("E0001-partial_F.avi"), Out("E0001-partial_R.avi")}));
  EXPECT_EQ(ListFolder(m_out), (Strings{"E0001-partial_F.avi", "E0001-partial_R.avi"}));
  // The writers are closed and ready for the next recording.
  EXPECT_FALSE(m_front.IsOpen());
  EXPECT_FALSE(m_rear.IsOpen());
}

// A card whose cluster chain loops delivers real frames for ever. Each file stops
// before it outgrows its writer's limit (4 GiB in use, a few hundred KiB here): both
// files are kept as sound AVI files, and the recording is reported not saved whole.
TEST_F(ConversionTest, EndlessRecordingStopsAtTheFileSizeLimit) {
  const fs::path media = TestMediaDir();
  UseCard(MediaRecording(0, "E0001") + "  end loop\n");
  constexpr uint64_t kLimit = 600 * 1024;
  CAVIWriter front(nullptr, kLimit), rear(nullptr, kLimit);
  const RecordingResult result = ConvertOne(m_lib, front, rear, m_out, "E0001");
  EXPECT_EQ(result.outcome, RecordingOutcome::Incomplete);
  EXPECT_THAT(result.detail, HasSubstr("E0001_F.avi: the file reached the largest size"));
  ASSERT_EQ(result.files, (std::vector<fs::path>{Out("E0001_F.avi"), Out("E0001_R.avi")}));
  EXPECT_EQ(ListFolder(m_out), (Strings{"E0001_F.avi", "E0001_R.avi"}));

  const long frontUnits =
      static_cast<long>(SplitAccessUnits(ReadBytes(media / "front.h264")).size());
  struct Camera {
    const char* file;
    int width, height;
  };
  for (const Camera& cam : {Camera{"E0001_F.avi", 320, 240}, Camera{"E0001_R.avi", 160, 120}}) {
    SCOPED_TRACE(cam.file);
    const fs::path file = Out(cam.file);
    const std::vector<uint8_t> bytes = ReadBytes(file);
    EXPECT_LE(bytes.size(), kLimit);
    // The sizes the header states are the file's own, and the index walks every chunk.
    EXPECT_EQ(U32At(bytes, 4), bytes.size() - 8);
    const std::vector<AviChunk> chunks = ReadAviChunks(file);
    long videoChunks = 0;
    for (const AviChunk& c : chunks) videoChunks += c.id == "00dc";
    EXPECT_EQ(U32At(bytes, 48), chunks.size()) << "dwTotalFrames";
    const size_t moviSize = U32At(bytes, 400);
    EXPECT_EQ(FourccAt(bytes, 408 - 4 + moviSize), "idx1");
    EXPECT_EQ(U32At(bytes, 408 + moviSize), 16 * chunks.size());
    ExpectPlayableAvi(file, {cam.width, cam.height, videoChunks});
  }
  // The front file went round the recording more than once before it was cut.
  EXPECT_GT(DecodedVideoFrames(Out("E0001_F.avi")), frontUnits);
}

TEST_F(ConversionTest, UnboundLibraryEnds) {
  CRuvLib unbound;
  const RecordingResult result = ConvertOne(unbound, m_front, m_rear, m_out, "E0001");
  EXPECT_EQ(result.outcome, RecordingOutcome::Failed);
  EXPECT_TRUE(ListFolder(m_out).empty());
}

TEST_F(ConversionTest, RecordingWithoutVideoIsNotSaved) {
  UseCard("recording 0 E0001\n  frame ch=0 kind=2 flag=0 data=AA01\n");
  const RecordingResult result = Convert("E0001");
  EXPECT_EQ(result.outcome, RecordingOutcome::Failed);
  EXPECT_THAT(result.detail, HasSubstr("no video"));
  EXPECT_TRUE(ListFolder(m_out).empty());
}

TEST_F(ConversionTest, UnknownRecordingFails) {
  UseCard("recording 0 E0001\n  frame ch=0 kind=1 flag=1 data=0000000167F0\n");
  const RecordingResult result = Convert("E9999");
  EXPECT_NE(result.outcome, RecordingOutcome::Saved);
  EXPECT_TRUE(ListFolder(m_out).empty());
}

TEST_F(ConversionTest, OutputFolderMissingFailsCleanly) {
  UseCard("recording 0 E0001\n  frame ch=0 kind=1 flag=1 data=0000000167F0\n");
  m_out = m_out / "missing";
  testing::internal::CaptureStderr();
  const RecordingResult result = Convert("E0001");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(result.outcome, RecordingOutcome::Failed);
  EXPECT_THAT(result.detail, HasSubstr("E0001_F.avi: cannot create the file"));
}

// The device library may end a recording with 1, 2 or 3; while the card stays, each
// ends it normally and the files hold every frame the card holds.
TEST_F(ConversionTest, EveryEndResultEndsTheRecordingNormally) {
  const fs::path media = TestMediaDir();
  for (int end : {1, 2, 3}) {
    SCOPED_TRACE(end);
    UseCard(MediaRecording(0, "E0001") + "  end " + std::to_string(end) + "\n");
    const RecordingResult result = Convert("E0001");
    ASSERT_EQ(result.outcome, RecordingOutcome::Saved) << result.detail;
    for (const auto& [file, stream] :
         {std::pair{"E0001_F.avi", "front.h264"}, {"E0001_R.avi", "rear.h264"}}) {
      SCOPED_TRACE(file);
      std::vector<std::vector<uint8_t>> video;
      std::vector<uint8_t> audio;
      for (const AviChunk& c : ReadAviChunks(Out(file))) {
        if (c.id == "00dc") video.push_back(c.payload);
        if (c.id == "01wb") audio.insert(audio.end(), c.payload.begin(), c.payload.end());
      }
      EXPECT_EQ(video, SplitAccessUnits(ReadBytes(media / stream)));
      EXPECT_EQ(audio, ReadBytes(media / "audio.pcm"));
      EXPECT_EQ(DecodeErrors(Out(file)), "");
    }
    m_lib.Unload();
  }
}

// Real H.264 and PCM from the small test card: every video chunk is the access unit
// the card holds, and ffmpeg reads and decodes both files.
TEST_F(ConversionTest, RealMediaRoundTrip) {
  UseCardImage(TestDataDir() / "small-card.img");
  const RecordingResult result = Convert("E20261215_101500");
  ASSERT_EQ(result.outcome, RecordingOutcome::Saved) << result.detail;

  struct Camera {
    const char* file;
    const char* media;
    int width, height;
  };
  for (const Camera& cam : {Camera{"E20261215_101500_F.avi", "front.h264", 320, 240},
                            Camera{"E20261215_101500_R.avi", "rear.h264", 160, 120}}) {
    SCOPED_TRACE(cam.file);
    const fs::path file = Out(cam.file);
    const auto units = SplitAccessUnits(ReadBytes(TestDataDir() / "media" / cam.media));
    std::vector<std::vector<uint8_t>> video;
    size_t audioBytes = 0;
    for (const AviChunk& c : ReadAviChunks(file)) {
      if (c.id == "00dc") video.push_back(c.payload);
      if (c.id == "01wb") audioBytes += c.payload.size();
    }
    EXPECT_EQ(video, units);
    EXPECT_EQ(audioBytes, ReadBytes(TestDataDir() / "media" / "audio.pcm").size());

    ExpectPlayableAvi(file, {cam.width, cam.height, static_cast<long>(units.size())});
  }
}

}  // namespace
