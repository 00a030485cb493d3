// The MP4 export through the stand-in device library and real x264 media: every file
// read back by ffprobe and decoded by ffmpeg, its H.264 packets compared with the AVI
// export's frames, and the same safety as the AVI export: a pulled card, a full disk
// and a hostile library keep no partial MP4.

#include <cerrno>
#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "ExportTestSupport.h"
#include "Mp4TestSupport.h"
#include "export/AviCameraSink.h"
#include "export/ExportJob.h"
#include "export/Mp4CameraSink.h"
#include "tests/support/BuildFolders.h"
#include "tests/support/CardImages.h"
#include "tests/support/Files.h"
#include "tests/support/ListedRecordings.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using namespace exporttest;
using namespace testsupport;
using namespace mp4test;
using testing::HasSubstr;
using Strings = std::vector<std::string>;

namespace {

std::vector<ListedRecording> Listed(const Strings& names, int32_t seconds = 0) {
  std::vector<ListedRecording> listed;
  for (const std::string& name : names) listed.push_back(testsupport::Listed(name, seconds));
  return listed;
}

// The video frames (00dc payloads) and the audio bytes of an AVI file.
struct AviContent {
  std::vector<std::vector<uint8_t>> video;
  size_t audioBytes = 0;
};
AviContent ReadAvi(const fs::path& file) {
  AviContent content;
  for (AviChunk& chunk : ReadAviChunks(file)) {
    if (chunk.id == "00dc") content.video.push_back(std::move(chunk.payload));
    if (chunk.id == "01wb") content.audioBytes += chunk.payload.size();
  }
  return content;
}

// The video packets of `mp4` against the AVI frames, in the MP4's NAL-length form.
void ExpectSameFrames(const fs::path& mp4, const std::vector<std::vector<uint8_t>>& aviFrames) {
  const std::vector<std::vector<uint8_t>> packets = Mp4VideoPackets(mp4);
  ASSERT_EQ(packets.size(), aviFrames.size()) << mp4;
  size_t differing = 0, first = 0;
  for (size_t i = 0; i < packets.size(); ++i) {
    if (packets[i] != LengthPrefixed(aviFrames[i]) && differing++ == 0) first = i;
  }
  EXPECT_EQ(differing, 0u) << mp4 << ": first differing frame " << first;
  // x264 puts an SPS before every IDR picture, and only there: those frames, and only
  // those, are the file's sync samples.
  const std::vector<bool> keys = Mp4VideoKeyFrames(mp4);
  ASSERT_EQ(keys.size(), aviFrames.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    const bool beginsWithSps = aviFrames[i].size() > 4 && aviFrames[i][4] == 0x67;
    EXPECT_EQ(keys[i], beginsWithSps) << mp4 << ": frame " << i;
  }
}

std::string WithExtension(const std::string& name, const char* extension) {
  return fs::path(name).replace_extension(extension).string();
}

class Mp4ExportTest : public StandInCardTest {
 protected:
  ExportReport ExportMp4(const std::vector<ListedRecording>& recordings, bool join = false,
                         FileFactory files = {}) {
    return Export(m_lib, recordings, Settings(m_mp4, ExportFormat::Mp4, join), m_progress,
                  std::move(files));
  }
  ExportReport ExportAvi(const Strings& names, const fs::path& folder) {
    return Export(m_lib, ListedByName(names), Settings(folder), m_progress);
  }

  ExportProgress m_progress;  // shows nothing
  fs::path m_mp4 = m_dir / "mp4";
  fs::path m_avi = m_dir / "avi";
};

// Front 320x240 at 15 fps, rear 160x120 at 10 fps (ruvlib/testdata/small-card.manifest).
TEST_F(Mp4ExportTest, PlaysAndCopiesTheFramesTheAviExportTakes) {
  UseCardImage(TestDataDir() / "small-card.img");
  // With and without rear video, with and without audio, whole and cut to 2 s.
  const Strings names = {"E20261215_101500", "R20261215_102000", "P20261215_103000",
                         "M20261215_104000"};
  const ExportReport mp4 = ExportMp4(Listed(names));
  ASSERT_EQ(mp4.recordings.size(), names.size());
  for (const RecordingResult& r : mp4.recordings) {
    EXPECT_EQ(r.outcome, RecordingOutcome::Saved) << r.name << ": " << r.detail;
  }
  ASSERT_TRUE(ExportAvi(names, m_avi).AllSaved());

  const Strings aviFiles = ListFolder(m_avi);
  Strings expectedMp4;
  for (const std::string& avi : aviFiles) expectedMp4.push_back(WithExtension(avi, ".mp4"));
  EXPECT_EQ(ListFolder(m_mp4), expectedMp4);  // the same files, and no temporary one
  for (const std::string& avi : aviFiles) {
    SCOPED_TRACE(avi);
    const AviContent content = ReadAvi(m_avi / avi);
    const fs::path mp4File = m_mp4 / WithExtension(avi, ".mp4");
    const bool front = avi.find("_F.") != std::string::npos;
    ExpectPlayableMp4(
        mp4File, {front ? 320 : 160, front ? 240 : 120, static_cast<long>(content.video.size()),
                  front ? 15 : 10, content.audioBytes > 0});
    ExpectSameFrames(mp4File, content.video);
    if (content.audioBytes > 0) {
      // Every PCM sample is in the AAC track: its length within one AAC frame (1024).
      const Mp4Facts facts = ProbeMp4(mp4File);
      ASSERT_EQ(facts.streams.size(), 2u);
      EXPECT_NEAR(facts.streams[1].duration, content.audioBytes / 2 / 8000.0, 1024 / 8000.0);
    }
  }
}

// A pulled card, a disk that fills up, at the start, in the middle and while the index
// is moved to the front: the recording is reported, no MP4 of it is left under its final
// name, and what was read of the pulled card is kept under partial names, playable.
TEST_F(Mp4ExportTest, PulledCardAndFullDiskKeepNoPartialFile) {
  const fs::path image = m_dir / "small.img";
  fs::copy_file(TestDataDir() / "small-card.img", image);
  UseCardImage(image);
  const Strings name = {"E20261215_101500"};
  ASSERT_TRUE(ExportMp4(Listed(name)).AllSaved());
  const int64_t wholeFront = static_cast<int64_t>(fs::file_size(m_mp4 / "E20261215_101500_F.mp4"));
  fs::remove_all(m_mp4);

  struct Case {
    const char* title;
    int64_t limit;
    bool full;  // else the card is pulled
    RecordingOutcome outcome;
    const char* detail;
    Strings left;
  };
  const Case cases[] = {
      {"disk full at the header",
       100,
       true,
       RecordingOutcome::Failed,
       "E20261215_101500_F.mp4: cannot write",
       {}},
      {"disk full in the middle",
       wholeFront / 2,
       true,
       RecordingOutcome::Failed,
       "cannot write",
       {}},
      {"disk full as the index moves to the front",
       wholeFront - 1,
       true,
       RecordingOutcome::Failed,
       "cannot write",
       {}},
      {"card pulled",
       wholeFront / 2,
       false,
       RecordingOutcome::CutShort,
       "the card was removed",
       {"E20261215_101500-partial_F.mp4", "E20261215_101500-partial_R.mp4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    bool pulled = false;
    auto files = [&](int camera) -> std::unique_ptr<VFileSystem> {
      if (camera != 0) return nullptr;
      auto pull = [&] {
        fs::rename(image, image.string() + ".pulled");
        pulled = true;
      };
      if (c.full)
        return std::make_unique<LimitedFile>(std::make_shared<DiskBudget>(DiskBudget{c.limit}));
      auto trigger = std::make_shared<WriteTrigger>();
      trigger->afterBytes = c.limit;
      trigger->action = pull;
      return std::make_unique<TriggeringFile>(trigger);
    };
    const ExportReport report = ExportMp4(Listed(name), false, files);
    if (pulled) fs::rename(image.string() + ".pulled", image);
    ASSERT_EQ(report.recordings.size(), 1u);
    EXPECT_EQ(report.recordings[0].outcome, c.outcome) << report.recordings[0].detail;
    EXPECT_THAT(report.recordings[0].detail, HasSubstr(c.detail));
    EXPECT_TRUE(report.recordings[0].files.empty());
    EXPECT_EQ(ListFolder(m_mp4), c.left);
    for (const std::string& partial : c.left) {
      EXPECT_GT(DecodedVideoFrames(m_mp4 / partial), 0) << partial;
      EXPECT_EQ(DecodeErrors(m_mp4 / partial), "") << partial;
    }
    fs::remove_all(m_mp4);
  }
}

// A disk that is full behind the stream's buffer: the small file's bytes fail only when
// the writer hands them on, in the seek back to the AVI header or the MP4 index, or in
// the close. Each file's failure names the full disk, not the seek or an I/O error.
TEST_F(Mp4ExportTest, DiskFullBehindTheBufferIsNamed) {
  UseCardImage(TestDataDir() / "small-card.img");
  const std::string noSpace = std::strerror(ENOSPC);
  for (const ExportFormat format : {ExportFormat::Avi, ExportFormat::Mp4}) {
    for (const int64_t capacity : {int64_t{0}, int64_t{20000}}) {
      SCOPED_TRACE(std::string(FileExtension(format)) + " " + std::to_string(capacity));
      const fs::path out = m_dir / ("full" + std::to_string(capacity) + FileExtension(format));
      auto files = [&](int) -> std::unique_ptr<VFileSystem> {
        return std::make_unique<FullBehindBufferFile>(capacity);
      };
      testing::internal::CaptureStderr();
      const ExportReport report =
          Export(m_lib, Listed({"E20261215_101500"}), Settings(out, format), m_progress, files);
      testing::internal::GetCapturedStderr();
      ASSERT_EQ(report.recordings.size(), 1u);
      const RecordingResult& result = report.recordings[0];
      EXPECT_EQ(result.outcome, RecordingOutcome::Failed);
      for (const char* camera : {"_F", "_R"}) {
        EXPECT_THAT(result.detail, HasSubstr(std::string("E20261215_101500") + camera +
                                             FileExtension(format) + ": cannot"));
      }
      EXPECT_THAT(result.detail, HasSubstr(noSpace));
      EXPECT_THAT(result.detail, testing::Not(HasSubstr("seek back")));
      EXPECT_THAT(result.detail, testing::Not(HasSubstr(std::strerror(EIO))));
      EXPECT_TRUE(ListFolder(out).empty()) << testing::PrintToString(ListFolder(out));
    }
  }
}

// What a hostile library or a damaged card delivers: each recording fails, is refused or
// cut short with its reason, no MP4 is left under a final name and no temporary file
// anywhere; the one that never ends keeps what was read under its partial name.
TEST_F(Mp4ExportTest, HostileRecordingsLeaveNoFile) {
  const std::string sps = "frame ch=0 kind=1 flag=1 data=0000000167640028AC\n";
  UseCard(
      "recording 0 E0001\n  fps 15 10\n  picture 320 240 160 120\n"
      "  frame ch=0 kind=1 flag=1 data=0000000165888400\n"  // an IDR slice, no SPS or PPS
      "recording 0 E0002\n  fps 0 10\n  picture 320 240 160 120\n  " +
      sps +                                                                   // no frame rate
      "recording 0 E0003\n  fps 15 10\n  picture 0 0 160 120\n  " + sps +     // no picture size
      "recording 0 E0004\n  fps 15 10\n  picture 320 240 160 120\n  end 0\n"  // never ends
      "  frame ch=0 kind=1 flag=1 data=0000000167420028AC0000000168EE3C80\n"
      "recording 0 E/../E0005\n  fps 15 10\n  picture 320 240 160 120\n  " +
      sps +
      "recording 0 E0006\n  fps 15 10\n  picture 320 240 160 120\n"  // a High SPS cut short
      "  frame ch=0 kind=1 flag=1 data=0000000167640028AC0000000168EE3C80\n");
  const ExportReport report =
      ExportMp4(Listed({"E0001", "E0002", "E0003", "E0004", "E/../E0005", "E0006"}));
  ASSERT_EQ(report.recordings.size(), 6u);
  const std::pair<RecordingOutcome, const char*> expected[] = {
      {RecordingOutcome::Failed,
       "E0001_F.mp4: the first video frame holds no sequence and picture parameter sets"},
      {RecordingOutcome::Failed,
       "E0002_F.mp4: the card gives no usable picture format (320x240 at 0 frames"},
      {RecordingOutcome::Failed,
       "E0003_F.mp4: the card gives no usable picture format (0x0 at 15 frames"},
      {RecordingOutcome::CutShort, "delivered nothing usable in 100000 calls"},
      {RecordingOutcome::RefusedName, "path separator"},
      {RecordingOutcome::Failed,
       "E0006_F.mp4: the first video frame's sequence parameter set cannot be read"},
  };
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(report.recordings[i].outcome, expected[i].first) << report.recordings[i].name;
    EXPECT_THAT(report.recordings[i].detail, HasSubstr(expected[i].second));
  }
  EXPECT_EQ(ListFolder(m_mp4), Strings{"E0004-partial_F.mp4"});
  EXPECT_EQ(ListFolder(m_dir.Path()), (Strings{"card.img", "card.img.manifest", "mp4"}));
}

}  // namespace

namespace {

// The job makes the sinks of the settings' format, so the files' names and their bytes
// always agree: a RIFF file under .avi, an MP4 under .mp4, one combined picture under
// its own name.
TEST_F(Mp4ExportTest, FilesAreOfTheFormatTheSettingsName) {
  UseCardImage(TestDataDir() / "small-card.img");
  const std::string name = "E20261215_101500";
  const struct {
    ExportFormat format;
    Strings files;
    const char* magic;  // at byte 0 for AVI, at byte 4 for MP4
    size_t at;
    int width;  // of the first file's picture
  } cases[] = {
      {ExportFormat::Avi, {name + "_F.avi", name + "_R.avi"}, "RIFF", 0, 320},
      {ExportFormat::Mp4, {name + "_F.mp4", name + "_R.mp4"}, "ftyp", 4, 320},
      {ExportFormat::CombinedMp4, {name + ".mp4"}, "ftyp", 4, 320},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    const fs::path out = m_dir / ("format" + std::to_string(static_cast<int>(c.format)));
    const ExportReport report =
        exporttest::Export(m_lib, Listed({name}), Settings(out, c.format), m_progress);
    ASSERT_TRUE(report.AllSaved()) << report.recordings.at(0).detail;
    EXPECT_EQ(ListFolder(out), c.files);
    for (const std::string& file : c.files) {
      const std::vector<uint8_t> bytes = ReadBytes(out / file);
      ASSERT_GT(bytes.size(), c.at + 4) << file;
      EXPECT_EQ(std::string(bytes.begin() + c.at, bytes.begin() + c.at + 4), c.magic) << file;
      EXPECT_EQ(DecodeErrors(out / file), "") << file;
    }
    const std::vector<ProbedStream> streams = Probe(out / c.files[0]);
    ASSERT_FALSE(streams.empty());
    EXPECT_EQ(streams[0].codecName, "h264");
    EXPECT_GE(streams[0].width, c.width);
  }
}

}  // namespace
