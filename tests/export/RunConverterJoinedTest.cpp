// The conversion of joined runs: joined AVI and MP4 files made from real media through
// the stand-in library, whose frames are those of the single recordings' AVI files one
// after another, the sound kept with its pictures, and a run that cannot be kept.

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "ExportTestSupport.h"
#include "Mp4TestSupport.h"
#include "core/RecordingListing.h"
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

// One recording of the first `seconds` seconds of the small test media (front 15 fps,
// rear 10 fps, audio; or the audio of `audio`), listed as that long.
std::string Recording(int category, const std::string& name, int seconds,
                      const std::string& picture = "320 240 160 120", bool rear = true,
                      const fs::path& audio = {}) {
  MediaStreams streams;
  streams.rear = rear;
  streams.audio = audio;
  streams.maxSeconds = seconds;
  streams.picture = picture;
  return MediaRecording(category, name, streams) + "  seconds " + std::to_string(seconds) + "\n";
}

// The recordings listed as `names`, 2 s each.
std::vector<ListedRecording> TwoSecondsEach(const Strings& names) {
  std::vector<ListedRecording> recordings;
  for (const std::string& name : names) recordings.push_back(Listed(name, 2));
  return recordings;
}

class JoinExportTest : public StandInCardTest {
 protected:
  ExportReport Export(ExportFormat format, const std::vector<ListedRecording>& recordings,
                      const fs::path& folder) {
    return exporttest::Export(m_lib, recordings, Settings(folder, format, true), m_progress);
  }
  ExportProgress m_progress;  // shows nothing
};

TEST_F(JoinExportTest, JoinedFilesPerRun) {
  struct Case {
    const char* title;
    std::string manifest;
    std::vector<ListedRecording> chosen;
    Strings stems;  // the files made, without their extension
    // Nothing joins and the order stays: the AVI files are those of the plain export, byte for
    // byte.
    bool asPlainAvi = false;
  };
  const std::string a = "R20261215_080000", b = "R20261215_080002", c = "R20261215_080004";
  const Case cases[] = {
      {"consecutive",
       Recording(1, a, 2) + Recording(1, b, 2) + Recording(1, c, 2),
       TwoSecondsEach({a, b, c}),
       {a + "-" + c + "_F", a + "-" + c + "_R"}},
      {"within a second",
       Recording(1, a, 2) + Recording(1, "R20261215_080003", 2),
       TwoSecondsEach({a, "R20261215_080003"}),
       {a + "-R20261215_080003_F", a + "-R20261215_080003_R"}},
      {"a gap of more than a second",
       Recording(1, a, 2) + Recording(1, c, 2),
       TwoSecondsEach({a, c}),
       {a + "_F", a + "_R", c + "_F", c + "_R"},
       true},
      {"picture size changes",
       Recording(1, a, 2) + Recording(1, b, 2, "640 480 160 120"),
       TwoSecondsEach({a, b}),
       {a + "_F", a + "_R", b + "_F", b + "_R"}},
      {"rear camera appears",
       Recording(1, a, 2, "320 240 160 120", false) + Recording(1, b, 2),
       TwoSecondsEach({a, b}),
       {a + "_F", b + "_F", b + "_R"}},
      {"names without date and time",
       Recording(1, "R0001", 2) + Recording(1, "R0002", 2),
       TwoSecondsEach({"R0001", "R0002"}),
       {"R0001_F", "R0001_R", "R0002_F", "R0002_R"},
       true},
      {"other categories in between",
       Recording(1, a, 2) + Recording(0, "E20261215_080002", 2) + Recording(1, b, 2),
       TwoSecondsEach({a, "E20261215_080002", b}),
       {"E20261215_080002_F", "E20261215_080002_R", a + "-" + b + "_F", a + "-" + b + "_R"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.title);
    UseCard(k.manifest);
    for (ExportFormat format : {ExportFormat::Avi, ExportFormat::Mp4}) {
      const fs::path out = m_dir / (format == ExportFormat::Avi ? "avi" : "mp4");
      fs::remove_all(out);
      const ExportReport report = Export(format, k.chosen, out);
      EXPECT_EQ(report.recordings.size(), k.chosen.size());
      for (const RecordingResult& r : report.recordings) {
        EXPECT_EQ(r.outcome, RecordingOutcome::Saved) << r.name << ": " << r.detail;
      }
      Strings expected;
      for (const std::string& stem : k.stems) expected.push_back(stem + FileExtension(format));
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(ListFolder(out), expected);
    }
    if (k.asPlainAvi) {
      const fs::path plain = m_dir / "plain";
      fs::remove_all(plain);
      Strings names;
      for (const ListedRecording& r : k.chosen) names.push_back(r.name);
      ASSERT_TRUE(
          exporttest::Export(m_lib, ListedByName(names), Settings(plain), m_progress).AllSaved());
      ASSERT_EQ(ListFolder(plain), ListFolder(m_dir / "avi"));
      for (const std::string& file : ListFolder(plain)) {
        EXPECT_TRUE(ReadBytes(plain / file) == ReadBytes(m_dir / "avi" / file)) << file;
      }
    }
  }
}

// What the job tells of the bytes read: for each recording its position, the bytes read
// so far and the size the caller listed for it.
class BytesProgress : public ExportProgress {
 public:
  void SetTotalPos(int position) override { m_position = position; }
  void SetRecordingBytes(uint64_t read, uint64_t listed) override {
    told.push_back({m_position, read, listed});
  }
  struct Told {
    int position;
    uint64_t read;
    uint64_t listed;
  };
  std::vector<Told> told;

 private:
  int m_position = -1;
};

// Every recording, joined into a run or alone, tells the bytes it delivers as it is read,
// at least kReadingReportBytes apart, with the size listed for that recording; the last
// count is the size the card lists for it, all cameras and the sound together.
TEST_F(JoinExportTest, EachRecordingTellsTheBytesReadOfIt) {
  const std::string a = "R20261215_080000", b = "R20261215_080002", c = "R20261215_080004";
  const std::string single = "E20261215_090000";
  UseCard(Recording(1, a, 2) + Recording(1, b, 2) + Recording(1, c, 2) + Recording(0, single, 9));
  PartitionSizes partitions;
  RecordingListing listing;
  ASSERT_EQ(LoadRecordingListing(m_lib, partitions, listing), ListingResult::Loaded);
  std::map<std::string, uint64_t> cardBytes;
  for (const CategoryListing& category : listing.categories) {
    for (const RecordingRow& row : category.rows) cardBytes[row.rawName] = row.sizeBytes;
  }
  // Sizes of the caller's own, to tell which recording each count is given for.
  const std::vector<ListedRecording> chosen = {Listed(a, 2, 1001), Listed(b, 2, 1002),
                                               Listed(c, 2, 1003), Listed(single, 9, 1004)};
  for (ExportFormat format : {ExportFormat::Avi, ExportFormat::Mp4}) {
    SCOPED_TRACE(FileExtension(format));
    const fs::path out = m_dir / FileExtension(format);
    BytesProgress progress;
    ASSERT_TRUE(
        exporttest::Export(m_lib, chosen, Settings(out, format, true), progress).AllSaved());
    ASSERT_EQ(ListFolder(out).size(), 4u) << "a joined run and one recording alone";
    std::vector<uint64_t> lastRead(chosen.size(), 0);
    bool tellsBetween = false;  // a count before a recording's end
    for (size_t i = 0; i < progress.told.size(); ++i) {
      const BytesProgress::Told& t = progress.told[i];
      ASSERT_GE(t.position, 0);
      ASSERT_LT(t.position, static_cast<int>(chosen.size()));
      const auto at = static_cast<size_t>(t.position);
      EXPECT_EQ(t.listed, chosen[at].bytes);
      const bool last =
          i + 1 == progress.told.size() || progress.told[i + 1].position != t.position;
      if (!last) {
        tellsBetween = true;
        EXPECT_GE(t.read - lastRead[at], kReadingReportBytes);
      }
      EXPECT_GE(t.read, lastRead[at]);
      lastRead[at] = t.read;
    }
    for (size_t i = 0; i < chosen.size(); ++i) {
      EXPECT_EQ(lastRead[i], cardBytes[chosen[i].name]) << chosen[i].name;
    }
    EXPECT_TRUE(tellsBetween) << "the longest recording is read in several steps";
  }
}

// Three recordings of 2 s joined: each file holds the frames of the three single AVI
// files one after another, and plays for 6 s.
TEST_F(JoinExportTest, JoinedFilesHoldEveryFrameOfTheRun) {
  const std::string a = "R20261215_080000", b = "R20261215_080002", c = "R20261215_080004";
  UseCard(Recording(1, a, 2) + Recording(1, b, 2) + Recording(1, c, 2));
  const std::vector<ListedRecording> chosen = TwoSecondsEach({a, b, c});
  const fs::path single = m_dir / "single", mp4 = m_dir / "mp4", avi = m_dir / "avi";
  {
    ASSERT_TRUE(exporttest::Export(m_lib, ListedByName({a, b, c}), Settings(single), m_progress)
                    .AllSaved());
  }
  ASSERT_TRUE(Export(ExportFormat::Mp4, chosen, mp4).AllSaved());
  ASSERT_TRUE(Export(ExportFormat::Avi, chosen, avi).AllSaved());

  for (const char* camera : {"_F", "_R"}) {
    SCOPED_TRACE(camera);
    std::vector<std::vector<uint8_t>> frames;
    size_t audioChunks = 0;
    for (const std::string& name : {a, b, c}) {
      for (AviChunk& chunk : ReadAviChunks(single / (name + camera + ".avi"))) {
        if (chunk.id == "00dc") frames.push_back(std::move(chunk.payload));
        if (chunk.id == "01wb") ++audioChunks;
      }
    }
    const bool front = camera == std::string("_F");
    const std::string stem = a + "-" + c + camera;
    ExpectPlayableMp4(mp4 / (stem + ".mp4"),
                      {front ? 320 : 160, front ? 240 : 120, static_cast<long>(frames.size()),
                       front ? 15 : 10, true});
    const std::vector<std::vector<uint8_t>> packets = Mp4VideoPackets(mp4 / (stem + ".mp4"));
    ASSERT_EQ(packets.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
      ASSERT_EQ(packets[i], LengthPrefixed(frames[i])) << "frame " << i;
    }

    ExpectPlayableAvi(avi / (stem + ".avi"),
                      {front ? 320 : 160, front ? 240 : 120, static_cast<long>(frames.size())});
    std::vector<std::vector<uint8_t>> joinedFrames;
    size_t joinedAudio = 0;
    for (AviChunk& chunk : ReadAviChunks(avi / (stem + ".avi"))) {
      if (chunk.id == "00dc") joinedFrames.push_back(std::move(chunk.payload));
      if (chunk.id == "01wb") ++joinedAudio;
    }
    EXPECT_TRUE(joinedFrames == frames);
    EXPECT_EQ(joinedAudio, audioChunks);
  }
}

// The audio of each camera file's AVI chunks, in a row.
std::vector<uint8_t> AviAudio(const fs::path& file) {
  std::vector<uint8_t> audio;
  for (const AviChunk& chunk : ReadAviChunks(file)) {
    if (chunk.id == "01wb") audio.insert(audio.end(), chunk.payload.begin(), chunk.payload.end());
  }
  return audio;
}

// The audio stream header's dwLength: the samples the header says the stream holds.
uint32_t AviAudioLength(const fs::path& file) {
  const std::vector<uint8_t> bytes = ReadBytes(file);
  const std::string header(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 408));
  const size_t type = header.find("auds");
  if (type == std::string::npos || type < 8 || header.compare(type - 8, 4, "strh") != 0 ||
      type + 36 > header.size()) {
    ADD_FAILURE() << file << ": no audio stream header";
    return 0;
  }
  const size_t at = type + 32;  // after fccType, fccHandler, flags, priority, language, ...
  return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                               bytes[at + 3] << 24);
}

// A drive whose first recording's audio is a second shorter than its pictures, or a
// second longer than its front pictures: in the joined files silence makes up the
// missing second, or the next recording's first second of audio is left out, so that
// each recording's sound starts with its own pictures. Where pictures and audio match,
// the joined file holds the single files' audio in a row.
TEST_F(JoinExportTest, AudioOfADriveStaysWithItsPictures) {
  constexpr size_t kSecondOfAudio = 2 * 8000;
  const fs::path oneSecondOfAudio = m_dir / "one-second.pcm";
  std::vector<uint8_t> pcm = ReadBytes(TestDataDir() / "media" / "audio.pcm");
  ASSERT_GE(pcm.size(), kSecondOfAudio);
  pcm.resize(kSecondOfAudio);
  WriteBytes(oneSecondOfAudio, pcm);
  const fs::path oneSecondOfFront = m_dir / "one-second.h264";
  EncodeTestH264(oneSecondOfFront, "testsrc2=size=320x240:rate=15:duration=1", 15);
  const fs::path media = TestDataDir() / "media";

  const std::string a = "R20261215_080000", b = "R20261215_080002";
  struct Case {
    const char* title;
    fs::path front, audio;
    // Bytes of silence (> 0) or of b's audio left out (< 0), in the front and rear file.
    long shift[2];
    double frontSeconds;
  };
  const long second = static_cast<long>(kSecondOfAudio);
  const Case cases[] = {
      {"audio a second short", media / "front.h264", oneSecondOfAudio, {second, second}, 4.0},
      {"audio a second longer than the front",
       oneSecondOfFront,
       media / "audio.pcm",
       {-second, 0},
       3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    UseCard("recording 1 " + a +
            "\n  fps 15 10\n  picture 320 240 160 120\n  seconds 2\n  media front=" +
            c.front.string() + " rear=" + (media / "rear.h264").string() +
            " audio=" + c.audio.string() + " max-seconds=2\n" + Recording(1, b, 2));
    const std::vector<ListedRecording> chosen = TwoSecondsEach({a, b});
    const fs::path single = m_dir / "single", mp4 = m_dir / "mp4", avi = m_dir / "avi";
    for (const fs::path& folder : {single, mp4, avi}) fs::remove_all(folder);
    {
      ASSERT_TRUE(
          exporttest::Export(m_lib, ListedByName({a, b}), Settings(single), m_progress).AllSaved());
    }
    ASSERT_TRUE(Export(ExportFormat::Avi, chosen, avi).AllSaved());
    ASSERT_TRUE(Export(ExportFormat::Mp4, chosen, mp4).AllSaved());

    for (const char* camera : {"_F", "_R"}) {
      SCOPED_TRACE(camera);
      const bool front = camera == std::string("_F");
      std::vector<uint8_t> expected = AviAudio(single / (a + camera + ".avi"));
      std::vector<uint8_t> second = AviAudio(single / (b + camera + ".avi"));
      ASSERT_EQ(second.size(), 2 * kSecondOfAudio);
      const long shift = c.shift[front ? 0 : 1];
      if (shift > 0) expected.resize(expected.size() + static_cast<size_t>(shift), 0);
      if (shift < 0) second.erase(second.begin(), second.begin() - shift);
      expected.insert(expected.end(), second.begin(), second.end());
      const fs::path joined = avi / (a + "-" + b + camera + ".avi");
      EXPECT_TRUE(AviAudio(joined) == expected);
      // The header counts the samples held, the silence put in among them; ffprobe
      // reads the same count from it.
      EXPECT_EQ(AviAudioLength(joined), expected.size() / 2);
      const Mp4Facts aviFacts = ProbeFile(joined);
      ASSERT_GE(aviFacts.streams.size(), 2u);
      EXPECT_EQ(aviFacts.streams[1].codecType, "audio");
      EXPECT_EQ(aviFacts.streams[1].frames, static_cast<long>(expected.size() / 2));

      const Mp4Facts facts = ProbeMp4(mp4 / (a + "-" + b + camera + ".mp4"));
      ASSERT_EQ(facts.streams.size(), 2u);
      EXPECT_NEAR(facts.streams[1].duration, front ? c.frontSeconds : 4.0, 1024 / 8000.0);
      EXPECT_NEAR(facts.streams[1].duration, facts.streams[0].duration, 1024 / 8000.0);
    }
  }
}

// Explicit frames: in a joined file each recording is routed as in its own AVI file (a
// camera's frames from its opening frame in that recording on, the audio to the cameras
// whose frames are taken), so the joined chunks are the single files' chunks in a row,
// key-frame flags included, with one chunk of silence before the second recording's
// audio that brings the first recording's few bytes of audio level with its pictures.
TEST_F(JoinExportTest, EachRecordingIsRoutedAsItsOwnFile) {
  const std::string head = "  fps 15 10\n  picture 320 240 160 120\n  seconds 2\n";
  UseCard("recording 1 R20261215_080000\n" + head +
          "  frame ch=0 kind=2 data=AA00\n"  // before any file: nowhere
          "  frame ch=0 kind=1 flag=1 data=0000000167F0\n"
          "  frame ch=0 kind=2 data=AA01\n"  // front only
          "  frame ch=1 kind=1 flag=1 data=0000000167E0\n"
          "  frame ch=5 kind=2 data=AA02\n"        // both
          "  frame ch=5 kind=1 data=0000000141\n"  // video of channel 5: nowhere
          "  frame ch=0 kind=1 data=0000000141F1\n"
          "recording 1 R20261215_080002\n" +
          head +
          "  frame ch=0 kind=1 data=0000000141F2\n"  // before this recording's opening frame
          "  frame ch=1 kind=2 data=AA03\n"          // no camera taken yet in this recording
          "  frame ch=0 kind=1 flag=1 data=0000000167F3\n"
          "  frame ch=0 kind=2 data=AA04\n"  // front only
          "  frame ch=1 kind=1 flag=1 data=0000000167E1\n"
          "  frame ch=0 kind=1 flag=1 data=0000000167F4\n"  // a second SPS frame: not flagged
          "  frame ch=0 kind=2 data=AA05\n");               // both
  const std::string a = "R20261215_080000", b = "R20261215_080002";
  const fs::path single = m_dir / "single", joined = m_dir / "joined";
  {
    ASSERT_TRUE(
        exporttest::Export(m_lib, ListedByName({a, b}), Settings(single), m_progress).AllSaved());
  }
  ASSERT_TRUE(Export(ExportFormat::Avi, TwoSecondsEach({a, b}), joined).AllSaved());
  auto describe = [](const fs::path& file) {
    Strings lines;
    for (const AviChunk& c : ReadAviChunks(file)) {
      std::string line = c.id + " " + std::to_string(c.flags) + " ";
      for (uint8_t byte : c.payload)
        line += "0123456789ABCDEF"[byte >> 4], line += "0123456789ABCDEF"[byte & 15];
      lines.push_back(line);
    }
    return lines;
  };
  // The first recording's pictures and audio per file: front F0 and F1 at 15 fps with
  // AA01 and AA02; rear E0 at 10 fps with AA02. Their 8 kHz 16-bit audio falls short by
  // 2 * (2 * 8000 / 15) - 4 and 2 * (8000 / 10) - 2 bytes.
  const struct {
    const char* camera;
    size_t silence;
  } files[] = {{"_F.avi", 2 * (2 * 8000 / 15) - 4}, {"_R.avi", 2 * (8000 / 10) - 2}};
  for (const auto& file : files) {
    SCOPED_TRACE(file.camera);
    Strings expected = describe(single / (a + file.camera));
    const Strings second = describe(single / (b + file.camera));
    expected.insert(expected.end(), second.begin(), second.end());
    Strings joinedChunks = describe(joined / (a + "-" + b + file.camera));
    const std::string silence = "01wb 0 " + std::string(2 * file.silence, '0');
    const auto at = std::find(joinedChunks.begin(), joinedChunks.end(), silence);
    ASSERT_NE(at, joinedChunks.end()) << "no silence of " << file.silence << " bytes";
    joinedChunks.erase(at);
    EXPECT_EQ(joinedChunks, expected);
  }
  EXPECT_THAT(describe(joined / (a + "-" + b + "_F.avi")),
              testing::Contains(testing::StartsWith("01wb 0 AA05")));
}

// The card pulled during the second recording of a run: neither recording is saved, both
// are reported cut short, and what was read is one partial set named after the first
// recording and the one cut short.
TEST_F(JoinExportTest, PulledCardInTheRunKeepsOnePartialSet) {
  const std::string a = "R20261215_080000", b = "R20261215_080002";
  UseCard(Recording(1, a, 2) + Recording(1, b, 2));
  const fs::path out = m_dir / "mp4";
  {
    ASSERT_TRUE(
        exporttest::Export(m_lib, TwoSecondsEach({a}), Settings(out, ExportFormat::Mp4), m_progress)
            .AllSaved());
  }
  const int64_t firstRecording = static_cast<int64_t>(fs::file_size(out / (a + "_F.mp4")));
  fs::remove_all(out);
  auto files = [&](int camera) -> std::unique_ptr<VFileSystem> {
    if (camera != 0) return nullptr;
    auto trigger = std::make_shared<WriteTrigger>();
    trigger->afterBytes = firstRecording + firstRecording / 2;
    trigger->action = [&] { fs::rename(m_card, m_card.string() + ".pulled"); };
    return std::make_unique<TriggeringFile>(trigger);
  };
  const ExportReport report = exporttest::Export(
      m_lib, TwoSecondsEach({a, b}), Settings(out, ExportFormat::Mp4, true), m_progress, files);
  ASSERT_EQ(report.recordings.size(), 2u);
  const std::string stem = a + "-" + b + "-partial";
  EXPECT_EQ(report.recordings[0].outcome, RecordingOutcome::CutShort);
  EXPECT_THAT(report.recordings[0].detail,
              HasSubstr("joined with " + b + ", which was cut short; it is in " + stem + "_F.mp4"));
  EXPECT_EQ(report.recordings[1].outcome, RecordingOutcome::CutShort);
  EXPECT_EQ(report.recordings[1].partialFiles,
            (std::vector<fs::path>{out / (stem + "_F.mp4"), out / (stem + "_R.mp4")}));
  for (const RecordingResult& r : report.recordings) EXPECT_TRUE(r.files.empty());
  EXPECT_EQ(ListFolder(out), (Strings{stem + "_F.mp4", stem + "_R.mp4"}));
  // The first recording whole and part of the second.
  EXPECT_GT(DecodedVideoFrames(out / (stem + "_F.mp4")), 30);
  EXPECT_EQ(DecodeErrors(out / (stem + "_F.mp4")), "");
}

}  // namespace

namespace {

// What the job tells its progress before the first recording.
class OrderProgress : public ExportProgress {
 public:
  void StartJob(const std::vector<ListedRecording>& exportOrder,
                const std::vector<ListedRecording>& alreadySaved) override {
    ++starts;
    for (const ListedRecording& r : exportOrder) order.push_back(r.shownName);
    for (const ListedRecording& r : alreadySaved) saved.push_back(r.shownName);
  }
  int starts = 0;
  Strings order, saved;
};

// The recordings with names shown differently from their listed ones, so that a result
// paired with the wrong recording is seen.
std::vector<ListedRecording> Shown(const Strings& names) {
  std::vector<ListedRecording> recordings;
  for (const std::string& name : names) {
    recordings.push_back(Listed(name, 2, 100));
    recordings.back().shownName = "shown " + name;
  }
  return recordings;
}

Strings ResultPairs(const ExportReport& report) {
  Strings pairs;
  for (const RecordingResult& r : report.recordings) {
    pairs.push_back(r.recording.shownName + " = " + r.name + " " + OutcomeText(r.outcome));
  }
  return pairs;
}

}  // namespace

// A drive chosen around a recording of another list is exported run by run: the report
// and the progress follow the job's order, and each result carries its own recording.
TEST_F(JoinExportTest, ResultsCarryTheirRecordingsInTheJobsOrder) {
  const std::string a = "R20261215_080000", b = "R20261215_080002", e = "E20261215_080001";
  UseCard(Recording(1, a, 2) + Recording(0, e, 2) + Recording(1, b, 2));
  OrderProgress progress;
  const ExportReport report = exporttest::Export(
      m_lib, Shown({a, e, b}), Settings(m_dir / "out", ExportFormat::Avi, true), progress);
  const Strings jobOrder = {"shown " + a, "shown " + b, "shown " + e};
  EXPECT_EQ(progress.starts, 1);
  EXPECT_EQ(progress.order, jobOrder);
  EXPECT_EQ(ResultPairs(report),
            (Strings{"shown " + a + " = " + a + " saved", "shown " + b + " = " + b + " saved",
                     "shown " + e + " = " + e + " saved"}));
  ASSERT_EQ(report.planned.size(), 3u);
  EXPECT_EQ(report.runs, 2u);
  EXPECT_EQ(report.NotStarted(), 0u);
}

// Skipping saved recordings goes with joining: a recording a joined file holds, or its
// own files, is passed over; the rest are exported and joined among themselves.
TEST_F(JoinExportTest, SkippingSavedRecordingsCountsJoinedFiles) {
  const std::string a = "R20261215_080000", b = "R20261215_080002", c = "R20261215_080004";
  const std::string alone = "R20261216_171000";
  UseCard(Recording(1, a, 2) + Recording(1, b, 2) + Recording(1, c, 2) + Recording(1, alone, 2));
  for (ExportFormat format : {ExportFormat::Avi, ExportFormat::Mp4}) {
    SCOPED_TRACE(FileExtension(format));
    const fs::path out = m_dir / FileExtension(format);
    ExportSettings settings = Settings(out, format, true);
    ASSERT_TRUE(exporttest::Export(m_lib, Shown({a, b}), settings, m_progress).AllSaved());
    const std::string joined = a + "-" + b + "_F" + FileExtension(format);
    const std::vector<uint8_t> before = ReadBytes(out / joined);

    settings.skipSaved = true;
    OrderProgress progress;
    const ExportReport report =
        exporttest::Export(m_lib, Shown({a, b, c, alone}), settings, progress);
    EXPECT_TRUE(report.AllSaved());
    EXPECT_EQ(progress.saved, (Strings{"shown " + a, "shown " + b}));
    EXPECT_EQ(progress.order, (Strings{"shown " + c, "shown " + alone}));
    EXPECT_EQ(report.alreadySaved.size(), 2u);
    EXPECT_EQ(ReadBytes(out / joined), before) << "a skipped run is not written again";
    // c follows b, but b is in a file already: c starts a file of its own.
    for (const std::string& stem : {c, alone}) {
      const fs::path file = out / (stem + "_F" + FileExtension(format));
      EXPECT_EQ(DecodeErrors(file), "") << file;
    }
    // Asked again, nothing is left to export.
    const ExportReport again =
        exporttest::Export(m_lib, Shown({a, b, c, alone}), settings, progress);
    EXPECT_TRUE(again.planned.empty());
    EXPECT_EQ(again.alreadySaved.size(), 4u);
  }
}
