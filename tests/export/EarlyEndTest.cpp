// Recordings whose playback ends before the card's record says they end, through the
// stand-in library and real H.264: the library ending with 2 while the card stays, a
// damaged frame header halfway (the library ends with 3), in a joined run, and an export
// stopped in the middle of a run. Nothing of such a recording reaches a final name; what
// was read is kept under a partial name, and ffmpeg plays it.

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ExportTestSupport.h"
#include "export/AviCameraSink.h"
#include "export/ExportJob.h"
#include "export/Mp4CameraSink.h"
#include "export/SavedRecording.h"
#include "tests/support/BuildFolders.h"
#include "tests/support/CardImages.h"
#include "tests/support/Files.h"
#include "tests/support/ListedRecordings.h"
#include "tests/support/MediaProbe.h"

using namespace exporttest;
using namespace testsupport;
using testing::HasSubstr;
using Strings = std::vector<std::string>;

namespace {

constexpr long kFrontFrames = 60;  // 4 s of front video at 15 fps

// The small test media (4 s; front 15 fps, rear 10 fps, audio), the first `seconds` of
// them on the card, the record listing `listedSeconds` of frames, and the library's
// result after the last frame.
std::string Recording(const std::string& name, int seconds, int listedSeconds, int end = 1) {
  MediaStreams streams;
  streams.maxSeconds = seconds;
  return MediaRecording(0, name, streams) + "  seconds " + std::to_string(listedSeconds) +
         "\n  count " + std::to_string(15 * listedSeconds) + " " +
         std::to_string(10 * listedSeconds) + "\n  end " + std::to_string(end) + "\n";
}

uint64_t U64At(const std::vector<uint8_t>& bytes, size_t at) {
  return U32At(bytes, at) | static_cast<uint64_t>(U32At(bytes, at + 4)) << 32;
}

// Makes the payload length in the header of frame `frame` of the image's first recording
// reach past its region, as a damaged card's would: the library ends playback there with 3.
void DamageFrameHeader(const fs::path& image, size_t frame) {
  const std::vector<uint8_t> bytes = ReadBytes(image);
  const size_t entry = static_cast<size_t>(U64At(bytes, 24));
  size_t at = static_cast<size_t>(U64At(bytes, entry + 64));
  for (size_t i = 0; i < frame; ++i) at += 16 + U32At(bytes, at + 12);
  std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(at + 12));
  const char huge[4] = {'\0', '\0', '\0', '\x70'};
  file.write(huge, sizeof huge);
  ASSERT_TRUE(file.good());
}

class EarlyEndTest : public StandInCardTest {
 protected:
  ExportReport Export(ExportFormat format, const std::vector<ListedRecording>& recordings,
                      bool join = false, std::function<void(ExportJob&)> during = {}) {
    ExportJob job(m_lib);
    if (during) during(job);
    return job.Run(ExportRequest{recordings, Settings(m_out, format, join)}, m_progress);
  }

  // The partial file plays: ffmpeg decodes it without an error, and it holds some of the
  // front camera's frames but not all.
  void ExpectPlayablePart(const fs::path& file, long moreThan, long fewerThan) {
    SCOPED_TRACE(file.filename().string());
    EXPECT_EQ(DecodeErrors(file), "");
    const long frames = DecodedVideoFrames(file);
    EXPECT_GT(frames, moreThan);
    EXPECT_LT(frames, fewerThan);
  }

  ExportProgress m_progress;  // shows nothing
  fs::path m_out = m_dir / "out";
};

const char* const kName = "E20261215_101500";

// One recording cut short, two ways, in both formats: no final file, the partial set
// under the recording's name, playable, the detail saying how much was read, and the
// recording not counted as saved, so the next export takes it again.
TEST_F(EarlyEndTest, WhatWasReadIsKeptUnderPartialNames) {
  struct Case {
    const char* title;
    ExportFormat format;
    bool damaged;  // else the library ends with 2 after 2 of the 4 s the card lists
  };
  const Case cases[] = {
      {"AVI, ended with 2", ExportFormat::Avi, false},
      {"MP4, ended with 2", ExportFormat::Mp4, false},
      {"AVI, damaged frame header", ExportFormat::Avi, true},
      {"MP4, damaged frame header", ExportFormat::Mp4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    fs::remove_all(m_out);
    UseCard(c.damaged ? Recording(kName, 4, 4) : Recording(kName, 2, 4, 2));
    if (c.damaged) DamageFrameHeader(m_card, 58);  // of 116: video of both cameras, audio
    const ExportReport report = Export(c.format, {Listed(kName, 4)});

    ASSERT_EQ(report.recordings.size(), 1u);
    const RecordingResult& r = report.recordings[0];
    EXPECT_EQ(r.outcome, RecordingOutcome::CutShort) << r.detail;
    EXPECT_FALSE(report.AllSaved());
    EXPECT_TRUE(r.files.empty());
    const std::string extension = c.format == ExportFormat::Mp4 ? ".mp4" : ".avi";
    const Strings partial = {std::string(kName) + "-partial_F" + extension,
                             std::string(kName) + "-partial_R" + extension};
    EXPECT_EQ(r.partialFiles, (std::vector<fs::path>{m_out / partial[0], m_out / partial[1]}));
    EXPECT_EQ(ListFolder(m_out), partial);  // no final file, no temporary one
    EXPECT_THAT(r.detail, HasSubstr("before every camera had delivered the frames the card lists"));
    EXPECT_THAT(r.detail, HasSubstr(c.damaged ? "(result 3)" : "(result 2)"));
    EXPECT_THAT(r.detail, HasSubstr(" s of 4 s read; kept as " + partial[0] + ", " + partial[1]));
    if (!c.damaged) {
      EXPECT_THAT(r.detail, HasSubstr("2 s of 4 s read"));
    }
    ExpectPlayablePart(m_out / partial[0], 10, kFrontFrames);
    ExpectPlayablePart(m_out / partial[1], 5, 40);
    EXPECT_FALSE(IsRecordingSaved(m_lib, m_out, kName, c.format));
  }
}

// A card that loses contact for an instant: the library ends the recording with 2 as
// its image goes, and the card is there again when the conversion asks. The frames
// delivered fall short of the record, so nothing of it is taken for saved.
TEST_F(EarlyEndTest, ACardThatLosesContactForAnInstantIsCutShort) {
#ifdef _WIN32
  // The stand-in asks the open handle for its path, which under Wine still names the
  // card's path once a copy stands there; the cards above end with 2 the same way.
  GTEST_SKIP() << "the stand-in does not see an image replaced between two reads here";
#endif
  for (const ExportFormat format : {ExportFormat::Avi, ExportFormat::Mp4}) {
    const bool mp4 = format == ExportFormat::Mp4;
    SCOPED_TRACE(mp4 ? "MP4" : "AVI");
    fs::remove_all(m_out);
    UseCard(Recording(kName, 4, 4));
    auto trigger = std::make_shared<WriteTrigger>();
    trigger->pathPart = mp4 ? "_F.mp4" : "_F.avi";
    trigger->afterBytes = 140000;  // about half of the front video
    trigger->action = [this] {
      // The image renamed away and a copy of it in its place at once: the card is back,
      // but the file being played is gone.
      const fs::path away = m_card.string() + ".away";
      fs::rename(m_card, away);
      fs::copy_file(away, m_card);
    };
    auto files = [&](int camera) -> std::unique_ptr<VFileSystem> {
      if (camera == 0) return std::make_unique<TriggeringFile>(trigger);
      return nullptr;
    };
    const ExportReport report =
        exporttest::Export(m_lib, {Listed(kName, 4)}, Settings(m_out, format), m_progress, files);

    ASSERT_TRUE(trigger->fired);
    ASSERT_EQ(report.recordings.size(), 1u);
    const RecordingResult& r = report.recordings[0];
    EXPECT_EQ(r.outcome, RecordingOutcome::CutShort) << r.detail;
    EXPECT_THAT(r.detail, HasSubstr("(result 2)"));
    const std::string extension = mp4 ? ".mp4" : ".avi";
    const Strings partial = {std::string(kName) + "-partial_F" + extension,
                             std::string(kName) + "-partial_R" + extension};
    EXPECT_EQ(ListFolder(m_out), partial);
    ExpectPlayablePart(m_out / partial[0], 10, kFrontFrames);
    EXPECT_FALSE(IsRecordingSaved(m_lib, m_out, kName, format));
  }
}

// The partial names never replace anything: when one of the set is taken, the whole set
// takes the next free number, and what stood there stays as it was.
TEST_F(EarlyEndTest, APartialNameTakenMovesTheSetToTheNextNumber) {
  UseCard(Recording(kName, 2, 4, 2));
  const std::string stem = kName;
  const struct {
    const char* title;
    Strings planted;
    Strings kept;
  } cases[] = {
      {"the front name taken",
       {stem + "-partial_F.avi"},
       {stem + "-partial-2_F.avi", stem + "-partial-2_R.avi"}},
      {"the rear name and the second front name taken",
       {stem + "-partial_R.avi", stem + "-partial-2_F.avi"},
       {stem + "-partial-3_F.avi", stem + "-partial-3_R.avi"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    fs::remove_all(m_out);
    fs::create_directory(m_out);
    for (const std::string& name : c.planted) WriteText(m_out / name, "kept before");
    const ExportReport report = Export(ExportFormat::Avi, {Listed(kName, 4)});
    EXPECT_EQ(report.recordings.at(0).outcome, RecordingOutcome::CutShort);
    EXPECT_EQ(report.recordings[0].partialFiles,
              (std::vector<fs::path>{m_out / c.kept[0], m_out / c.kept[1]}));
    for (const std::string& name : c.planted) EXPECT_EQ(ReadText(m_out / name), "kept before");
    Strings all = c.planted;
    all.insert(all.end(), c.kept.begin(), c.kept.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(ListFolder(m_out), all);
  }
}

// A joined run whose second recording ends early: neither is saved, one partial set
// holds the first whole and the second up to where it ended, named after both.
TEST_F(EarlyEndTest, AJoinedRunCutShortKeepsOnePartialSet) {
  const std::string a = "R20261215_080000", b = "R20261215_080004";
  UseCard(Recording(a, 4, 4) + Recording(b, 2, 4, 2));
  const ExportReport report = Export(ExportFormat::Mp4, {Listed(a, 4), Listed(b, 4)}, true);

  ASSERT_EQ(report.recordings.size(), 2u);
  const std::string stem = a + "-" + b + "-partial";
  const Strings partial = {stem + "_F.mp4", stem + "_R.mp4"};
  EXPECT_EQ(report.recordings[0].outcome, RecordingOutcome::CutShort);
  EXPECT_THAT(report.recordings[0].detail,
              HasSubstr("joined with " + b + ", which was cut short; it is in " + partial[0] +
                        ", " + partial[1]));
  EXPECT_EQ(report.recordings[1].outcome, RecordingOutcome::CutShort);
  EXPECT_THAT(report.recordings[1].detail, HasSubstr("2 s of 4 s read"));
  EXPECT_EQ(report.recordings[1].partialFiles,
            (std::vector<fs::path>{m_out / partial[0], m_out / partial[1]}));
  for (const RecordingResult& r : report.recordings) EXPECT_TRUE(r.files.empty());
  EXPECT_EQ(ListFolder(m_out), partial);
  // All of the first recording and part of the second.
  ExpectPlayablePart(m_out / partial[0], kFrontFrames, 2 * kFrontFrames);
  for (const std::string& name : {a, b}) {
    EXPECT_FALSE(IsRecordingSaved(m_lib, m_out, name, ExportFormat::Mp4)) << name;
  }
}

// An export stopped in the second recording of a joined run: both recordings are
// interrupted, not failed, and nothing is kept.
TEST_F(EarlyEndTest, AJoinedRunStoppedIsInterruptedThroughout) {
  const std::string a = "R20261215_080000", b = "R20261215_080004";
  UseCard(Recording(a, 4, 4) + Recording(b, 4, 4));
  ExportJob* running = nullptr;
  struct StopInSecond : ExportProgress {
    ExportJob** job = nullptr;
    void SetTotalPos(int position) override {
      if (position == 1) (*job)->Cancel();
    }
  } stopper;
  stopper.job = &running;
  ExportJob job(m_lib);
  running = &job;
  const ExportReport report =
      job.Run(ExportRequest{{Listed(a, 4), Listed(b, 4)}, Settings(m_out, ExportFormat::Avi, true)},
              stopper);

  EXPECT_TRUE(report.cancelled);
  ASSERT_EQ(report.recordings.size(), 2u);
  for (const RecordingResult& r : report.recordings) {
    EXPECT_EQ(r.outcome, RecordingOutcome::Cancelled) << r.detail;
    EXPECT_TRUE(r.files.empty());
    EXPECT_TRUE(r.partialFiles.empty());
  }
  EXPECT_THAT(report.recordings[0].detail, HasSubstr("the export was interrupted while " + b +
                                                     ", joined with it, was being read"));
  EXPECT_TRUE(ListFolder(m_out).empty());
}

}  // namespace
