// Where the MP4 writer puts the index: into the room it reserves after the header when
// the index fits there, and in front of the media data by a second pass when it may
// not, so that every finished file is ftyp, moov, then mdat, whatever its length.

#include <algorithm>
#include <cstdint>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "Mp4TestSupport.h"
#include "device/RuvApi.h"
#include "export/ExportJob.h"
#include "export/FileSystem.h"
#include "export/Mp4CameraSink.h"
#include "export/Mp4Writer.h"
#include "ruvlib/H264AccessUnits.h"
#include "tests/support/BuildFolders.h"
#include "tests/support/CardImages.h"
#include "tests/support/FakeFiles.h"
#include "tests/support/Files.h"
#include "tests/support/ListedRecordings.h"
#include "tests/support/TempDir.h"

using namespace mp4test;
using namespace testsupport;

namespace {

// What went through one output file.
struct Traffic {
  int64_t written = 0;
  int64_t read = 0;
};

// A plain file that counts the bytes written to it and read back from it.
class CountingFile : public CFSNormal {
 public:
  explicit CountingFile(Traffic& traffic) : m_traffic(traffic) {}
  int64_t Write(const void* data, int64_t count) override {
    const int64_t done = CFSNormal::Write(data, count);
    if (done > 0) m_traffic.written += done;
    return done;
  }
  int64_t Read(void* data, int64_t count) override {
    const int64_t done = CFSNormal::Read(data, count);
    if (done > 0) m_traffic.read += done;
    return done;
  }

 private:
  Traffic& m_traffic;
};

// front.h264 of the test media: 320x240, 15 fps, 60 frames; and 4 s of 8 kHz audio.
constexpr long kFrames = 60;
constexpr int kRate = 15;

class Mp4IndexTest : public testing::Test {
 protected:
  void SetUp() override {
    m_stream = ReadBytes(TestDataDir() / "media" / "front.h264");
    m_pcm = ReadBytes(TestDataDir() / "media" / "audio.pcm");
    ASSERT_FALSE(m_stream.empty()) << "the media are built by the kolvex_testdata target";
  }

  // Writes the media with `frameBound` given to Create; the writer stays to be asked.
  fs::path Write(Mp4Writer& writer, int64_t frameBound, const std::string& name) {
    const fs::path file = m_dir.Path() / name;
    EXPECT_TRUE(Feed(writer, frameBound, file)) << writer.FailureText();
    return file;
  }
  // The same, giving back what Close says.
  bool Feed(Mp4Writer& writer, int64_t frameBound, const fs::path& file) {
    EXPECT_TRUE(writer.Create(file, Mp4VideoFormat{320, 240, kRate, frameBound}));
    const std::vector<card::AccessUnit> units =
        card::SplitAccessUnits(m_stream.data(), m_stream.size());
    EXPECT_EQ(static_cast<long>(units.size()), kFrames);
    const size_t pcmPerFrame = m_pcm.size() / units.size();
    for (size_t i = 0; i < units.size(); ++i) {
      const uint8_t* unit = m_stream.data() + units[i].offset;
      EXPECT_TRUE(
          writer.AddVideo(unit, units[i].length, static_cast<int64_t>(i), units[i].startsWithSps));
      EXPECT_TRUE(writer.AddAudio(m_pcm.data() + i * pcmPerFrame, pcmPerFrame));
    }
    return writer.Close();
  }

  TempDir m_dir;
  std::vector<uint8_t> m_stream;
  std::vector<uint8_t> m_pcm;
};

// The boxes between moov and mdat are free space only (FFmpeg's "wide" placeholder
// among them).
void ExpectIndexInFront(const fs::path& file) {
  const std::vector<std::string> boxes = TopLevelBoxes(file);
  ASSERT_GE(boxes.size(), 3u) << file;
  EXPECT_EQ(boxes[0], "ftyp");
  EXPECT_EQ(boxes[1], "moov");
  const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
  ASSERT_NE(mdat, boxes.end());
  for (auto box = boxes.begin() + 2; box != mdat; ++box) {
    EXPECT_TRUE(*box == "free" || *box == "wide") << file << ": " << *box;
  }
  EXPECT_EQ(mdat + 1, boxes.end()) << file << ": boxes after mdat";
}

TEST_F(Mp4IndexTest, EveryLengthGivesTheIndexInFrontAndTheSamePackets) {
  struct Case {
    const char* what;
    int64_t frameBound;
    bool reserved;  // room was reserved after the header
    bool moved;     // the index went to the front in a second pass
  };
  const Case cases[] = {
      {"listed length", kFrames, true, false},
      {"listed longer than recorded", 10 * kFrames, true, false},
      // Listed far shorter than it is: the index may not fit the room, so the room
      // becomes a free box behind the index.
      {"listed too short", 1, true, true},
      {"no length known", 0, false, true},
  };
  std::vector<std::vector<uint8_t>> firstPackets;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Traffic traffic;
    Mp4Writer writer(std::make_unique<CountingFile>(traffic));
    const fs::path file = Write(writer, c.frameBound, std::to_string(c.frameBound) + ".mp4");
    EXPECT_EQ(writer.IndexReserve() > 0, c.reserved);
    EXPECT_EQ(writer.IndexMoved(), c.moved);
    ExpectIndexInFront(file);
    ExpectPlayableMp4(file, ExpectedMp4{320, 240, kFrames, kRate, true});
    const std::vector<std::vector<uint8_t>> packets = Mp4VideoPackets(file);
    if (firstPackets.empty()) firstPackets = packets;
    EXPECT_EQ(packets, firstPackets);
    // The second pass reads the whole file back and writes it again; one pass reads
    // nothing and writes the file once, the header and the index rewritten in place.
    const auto size = static_cast<int64_t>(fs::file_size(file));
    if (c.moved) {
      EXPECT_GT(traffic.read, size / 2);
      EXPECT_GT(traffic.written, size + size / 2);
    } else {
      EXPECT_EQ(traffic.read, 0);
      EXPECT_LT(traffic.written, size + 1024);
    }
  }
}

// A disk that fills up while the second pass moves the media data back fails the file
// with the system's reason, as one that fills up in the first pass does.
TEST_F(Mp4IndexTest, FullDiskInEitherPassFailsTheFile) {
  Mp4Writer probe;
  const auto size = static_cast<int64_t>(fs::file_size(Write(probe, 1, "whole.mp4")));
  struct Case {
    const char* what;
    int64_t frameBound;
    int64_t budget;
  };
  const Case cases[] = {
      {"one pass, full before the index", kFrames, size - 100},
      {"second pass, full while moving", 1, size + size / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mp4Writer writer(
        std::make_unique<LimitedFile>(std::make_shared<DiskBudget>(DiskBudget{c.budget})));
    EXPECT_FALSE(Feed(writer, c.frameBound, m_dir / (std::string(c.what) + ".mp4")));
    EXPECT_TRUE(writer.Failed());
    EXPECT_NE(writer.FailureText().find("cannot write the file"), std::string::npos)
        << writer.FailureText();
  }
}

// The writer is used for file after file: the room of one file is not the next one's.
TEST_F(Mp4IndexTest, EachFileGetsItsOwnRoom) {
  Mp4Writer writer;
  Write(writer, 1, "short.mp4");
  EXPECT_TRUE(writer.IndexMoved());
  const int64_t small = writer.IndexReserve();
  const fs::path file = Write(writer, 100 * kFrames, "long.mp4");
  EXPECT_FALSE(writer.IndexMoved());
  EXPECT_GT(writer.IndexReserve(), small);
  ExpectIndexInFront(file);
  ExpectPlayableMp4(file, ExpectedMp4{320, 240, kFrames, kRate, true});
}

// The export job sizes the room by what the card lists: a joined drive of three
// recordings, the first created when only it has been read, is still written in one pass.
class Mp4IndexExportTest : public exporttest::StandInCardTest {};

TEST_F(Mp4IndexExportTest, JoinedDriveIsWrittenInOnePass) {
  MediaStreams frontForTwoSeconds;
  frontForTwoSeconds.rear = false;
  frontForTwoSeconds.maxSeconds = 2;
  std::string manifest;
  std::vector<ListedRecording> listed;
  for (const char* name : {"R20261215_080000", "R20261215_080002", "R20261215_080004"}) {
    manifest += MediaRecording(1, name, frontForTwoSeconds) + "  seconds 2\n";
    listed.push_back(Listed(name, 2));
  }
  UseCard(manifest);
  Traffic traffic;
  ExportProgress progress;
  const ExportReport report = exporttest::Export(
      m_lib, listed, exporttest::Settings(m_dir / "out", ExportFormat::Mp4, true), progress,
      [&](int camera) -> std::unique_ptr<VFileSystem> {
        if (camera != 0) return nullptr;
        return std::make_unique<CountingFile>(traffic);
      });
  ASSERT_EQ(report.recordings.size(), 3u);
  ASSERT_EQ(report.recordings[0].outcome, RecordingOutcome::Saved) << report.recordings[0].detail;
  const fs::path file = m_dir / "out" / "R20261215_080000-R20261215_080004_F.mp4";
  ASSERT_TRUE(fs::exists(file));
  ExpectIndexInFront(file);
  ExpectPlayableMp4(file, ExpectedMp4{320, 240, 3 * 2 * kRate, kRate, true});
  const auto size = static_cast<int64_t>(fs::file_size(file));
  EXPECT_EQ(traffic.read, 0);
  EXPECT_LT(traffic.written, size + 1024);
}

}  // namespace
