// Stills through the stand-in device library and real x264 media: each PNG read back by
// ffmpeg and compared pixel for pixel with ffmpeg's decode of the MP4 export at the same
// moment; the combined picture against the combined export; the file's text chunks,
// name and time; and nothing written when the card goes, the disk fills or the moment
// is not in the recording.

#include "export/StillPicture.h"

#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "export/OutputNames.h"
#include "export/PngFile.h"
#include "export/RecorderTime.h"
#include "tests/support/BuildFolders.h"
#include "tests/support/CardImages.h"
#include "tests/support/FakeFiles.h"
#include "tests/support/FileTimes.h"
#include "tests/support/Files.h"
#include "tests/support/ListedRecordings.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/TempDir.h"

using namespace exporttest;
using namespace testsupport;
using testing::HasSubstr;
using Strings = std::vector<std::string>;

namespace {

// The small card's E20261215_101500: 4 s, front 320x240 at 15 fps (a key frame each
// second), rear 160x120 at 10 fps.
const std::string kName = "E20261215_101500";
constexpr int kFrontFps = 15;
constexpr int kRearFps = 10;

double MeanDifference(const DecodedPicture& a, const DecodedPicture& b) {
  if (a.rgb.size() != b.rgb.size() || a.rgb.empty()) return 255;
  double sum = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) {
    sum += std::abs(static_cast<unsigned char>(a.rgb[i]) - static_cast<unsigned char>(b.rgb[i]));
  }
  return sum / static_cast<double>(a.rgb.size());
}

size_t BytesThatDiffer(const DecodedPicture& a, const DecodedPicture& b) {
  if (a.rgb.size() != b.rgb.size()) return std::max(a.rgb.size(), b.rgb.size());
  size_t differ = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) differ += a.rgb[i] != b.rgb[i] ? 1 : 0;
  return differ;
}

// The chunks of a PNG file in order, each checked against its CRC.
struct PngChunk {
  std::string type;
  std::string data;
};
std::vector<PngChunk> ReadPngChunks(const fs::path& file) {
  const std::vector<uint8_t> bytes = ReadBytes(file);
  std::vector<PngChunk> chunks;
  const uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() < 8 || !std::equal(signature, signature + 8, bytes.begin())) {
    ADD_FAILURE() << file << " has no PNG signature";
    return chunks;
  }
  for (size_t at = 8; at + 12 <= bytes.size();) {
    const uint32_t length = uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 |
                            uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
    if (at + 12 + length > bytes.size()) {
      ADD_FAILURE() << "a chunk runs past the end of " << file;
      break;
    }
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = at + 4; i < at + 8 + length; ++i) {
      crc ^= bytes[i];
      for (int k = 0; k < 8; ++k) crc = (crc & 1) != 0 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    const size_t crcAt = at + 8 + length;
    const uint32_t stored = uint32_t{bytes[crcAt]} << 24 | uint32_t{bytes[crcAt + 1]} << 16 |
                            uint32_t{bytes[crcAt + 2]} << 8 | bytes[crcAt + 3];
    PngChunk chunk;
    chunk.type.assign(bytes.begin() + at + 4, bytes.begin() + at + 8);
    chunk.data.assign(bytes.begin() + at + 8, bytes.begin() + crcAt);
    EXPECT_EQ(~crc, stored) << chunk.type << " chunk of " << file;
    chunks.push_back(chunk);
    at = crcAt + 4;
  }
  return chunks;
}

// The iTXt chunks' keywords and texts (no compression, no language).
std::map<std::string, std::string> TextsOf(const std::vector<PngChunk>& chunks) {
  std::map<std::string, std::string> texts;
  for (const PngChunk& chunk : chunks) {
    if (chunk.type != "iTXt") continue;
    const size_t keywordEnd = chunk.data.find('\0');
    EXPECT_NE(keywordEnd, std::string::npos);
    if (keywordEnd == std::string::npos || keywordEnd + 5 > chunk.data.size()) continue;
    EXPECT_EQ(chunk.data.substr(keywordEnd, 5), std::string(5, '\0'));
    texts[chunk.data.substr(0, keywordEnd)] = chunk.data.substr(keywordEnd + 5);
  }
  return texts;
}

class StillPictureTest : public StandInCardTest {
 protected:
  void SetUp() override {
    fs::copy_file(TestDataDir() / "small-card.img", m_card);
    UseCardImage(m_card);
    fs::create_directories(m_out);
  }

  StillRequest Request(int64_t atMs, StillCameras cameras = StillCameras::Both,
                       const std::string& name = kName) const {
    StillRequest request;
    request.name = name;
    request.category = CategoryOfName(name).value_or(RecordingCategory::Event);
    request.atMs = atMs;
    request.cameras = cameras;
    request.folder = m_out;
    return request;
  }

  StillReport Take(const StillRequest& request, const std::function<void(uint64_t)>& reading = {},
                   const StillFileFactory& makeFile = {}) {
    return TakeStills(m_lib, request, nullptr, reading, makeFile);
  }

  // The export of the recording in `format` into a folder of its own.
  fs::path ExportedFile(ExportFormat format, const std::string& file,
                        PictureLayout layout = PictureLayout::Pip) {
    const fs::path folder = m_dir / ("export-" + file);
    ExportSettings settings = Settings(folder, format);
    settings.combined.layout = layout;
    ExportProgress progress;
    const ExportReport report = Export(m_lib, {testsupport::Listed(kName, 4)}, settings, progress);
    EXPECT_TRUE(report.AllSaved());
    return folder / file;
  }

  fs::path m_out = m_dir / "stills";
};

// Each camera's still is exactly the picture ffmpeg decodes from the MP4 export at that
// moment: at the first frame, between two frames (the earlier one shows), on a frame's
// own time, right after a key frame, and at the last frame.
TEST_F(StillPictureTest, EachCameraIsPixelEqualToTheMp4ExportAtThatMoment) {
  const fs::path front = ExportedFile(ExportFormat::Mp4, kName + "_F.mp4");
  const fs::path rear = ExportedFile(ExportFormat::Mp4, kName + "_R.mp4");
  struct Case {
    int64_t atMs;
    int frontFrame, rearFrame;
    const char* frontName;
    const char* rearName;
  };
  const Case cases[] = {
      {0, 0, 0, "_F_101500.000.png", "_R_101500.000.png"},
      {1500, 22, 15, "_F_101501.466.png", "_R_101501.500.png"},
      {2000, 30, 20, "_F_101502.000.png", "_R_101502.000.png"},
      {1099, 16, 10, "_F_101501.066.png", "_R_101501.000.png"},
      {3999, 59, 39, "_F_101503.933.png", "_R_101503.900.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.atMs);
    const StillReport report = Take(Request(c.atMs));
    ASSERT_EQ(report.outcome, StillOutcome::Saved) << report.detail;
    ASSERT_EQ(report.files,
              (std::vector<fs::path>{m_out / (kName + c.frontName), m_out / (kName + c.rearName)}));
    const DecodedPicture frontStill = DecodePicture(report.files[0], 0, 320, 240);
    const DecodedPicture frontExported = DecodePicture(front, c.frontFrame, 320, 240);
    EXPECT_EQ(BytesThatDiffer(frontStill, frontExported), 0u);
    const DecodedPicture rearStill = DecodePicture(report.files[1], 0, 160, 120);
    const DecodedPicture rearExported = DecodePicture(rear, c.rearFrame, 160, 120);
    EXPECT_EQ(BytesThatDiffer(rearStill, rearExported), 0u);
    // Not the neighbour's picture.
    if (c.frontFrame > 0) {
      EXPECT_GT(BytesThatDiffer(frontStill, DecodePicture(front, c.frontFrame - 1, 320, 240)), 0u);
    }
  }
}

// The combined still is the combined export's picture at that moment, in its layout and
// size, with the recorder's time in the same box; the export re-encodes, so the two are
// compared within what its encoding changes.
TEST_F(StillPictureTest, CombinedStillShowsTheCombinedExportsPicture) {
  struct Case {
    PictureLayout layout;
    int width;
    const char* tag;
  };
  for (const Case& c :
       {Case{PictureLayout::Pip, 320, "pip"}, Case{PictureLayout::Side, 640, "side"}}) {
    SCOPED_TRACE(c.tag);
    const fs::path exported = ExportedFile(ExportFormat::CombinedMp4, kName + ".mp4", c.layout);
    for (const auto& [atMs, frame] : {std::pair{0, 0}, std::pair{1500, 22}, std::pair{3999, 59}}) {
      SCOPED_TRACE(atMs);
      StillRequest request = Request(atMs);
      request.combine = c.layout;
      const StillReport report = Take(request);
      ASSERT_EQ(report.outcome, StillOutcome::Saved) << report.detail;
      ASSERT_EQ(report.files.size(), 1u);
      EXPECT_THAT(report.files[0].filename().u8string(), HasSubstr(std::string("_") + c.tag + "_"));
      const DecodedPicture still = DecodePicture(report.files[0], 0, c.width, 240);
      ASSERT_EQ(still.width, c.width);
      const DecodedPicture fromExport = DecodePicture(exported, frame, c.width, 240);
      // The side-by-side picture is twice as large at the same rate: more of it is lost.
      EXPECT_LT(MeanDifference(still, fromExport), 5.0);
      if (frame > 0) {
        EXPECT_LT(MeanDifference(still, fromExport),
                  MeanDifference(still, DecodePicture(exported, frame - 1, c.width, 240)));
      }

      // Without the time the picture differs only in the time's box (top left, 19
      // characters of the 5x7 font 6 pixels apart, from 8 pixels in).
      fs::remove(report.files[0]);
      request.timeText = false;
      const StillReport plain = Take(request);
      ASSERT_EQ(plain.outcome, StillOutcome::Saved) << plain.detail;
      const DecodedPicture untimed = DecodePicture(plain.files[0], 0, c.width, 240);
      ASSERT_EQ(untimed.rgb.size(), still.rgb.size());
      size_t inBox = 0, outside = 0;
      for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < c.width; ++x) {
          const size_t at = (static_cast<size_t>(y) * c.width + x) * 3;
          if (still.rgb.compare(at, 3, untimed.rgb, at, 3) == 0) continue;
          (x >= 8 && x < 8 + 118 && y >= 8 && y < 8 + 12 ? inBox : outside)++;
        }
      }
      EXPECT_GT(inBox, 100u);
      EXPECT_EQ(outside, 0u);
      fs::remove(plain.files[0]);
    }
  }
}

// The file says what it shows, in text chunks right after its header, and carries the
// moment as its modification time, to the millisecond.
TEST_F(StillPictureTest, PngTextChunksAndFileTimeNameTheMoment) {
  const StillReport report = Take(Request(1500));
  ASSERT_EQ(report.outcome, StillOutcome::Saved) << report.detail;
  struct Expected {
    fs::path file;
    const char* camera;
    const char* time;
    int64_t ms;
  };
  for (const Expected& e : {Expected{report.files[0], "front camera", "10:15:01.466", 1466},
                            Expected{report.files[1], "rear camera", "10:15:01.500", 1500}}) {
    SCOPED_TRACE(e.file.filename().u8string());
    const std::vector<PngChunk> chunks = ReadPngChunks(e.file);
    ASSERT_GE(chunks.size(), 3u);
    EXPECT_EQ(chunks.front().type, "IHDR");
    EXPECT_EQ(chunks[1].type, "iTXt");
    EXPECT_EQ(chunks.back().type, "IEND");
    const std::map<std::string, std::string> texts = TextsOf(chunks);
    EXPECT_EQ(texts.at("Recording"), kName);
    EXPECT_EQ(texts.at("Camera"), e.camera);
    EXPECT_EQ(texts.at("Recorder Time"), std::string("2026-12-15 ") + e.time);
    const double expected = static_cast<double>(*FilmedAtUtc(kName) * 1000 + e.ms);
    EXPECT_NEAR(ModifiedAtMilliseconds(e.file), expected, 2.0);
  }
  // Nothing else was left in the folder, no temporary file either.
  EXPECT_EQ(ListFolder(m_out).size(), 2u);
}

// The PNG writer alone: the picture comes back as it went in, with any UTF-8 text; a
// keyword PNG cannot carry writes nothing.
TEST(PngFile, PictureAndTextsComeBackAsTheyWent) {
  TempDir dir;
  RgbPicture picture;
  picture.width = 6;
  picture.height = 4;
  for (int i = 0; i < 6 * 4 * 3; ++i) picture.rgb.push_back(static_cast<uint8_t>(i * 7));
  const std::vector<uint8_t> png = EncodePng(picture, {{"Recording", "E駐車_0001"}});
  ASSERT_FALSE(png.empty());
  WriteBytes(dir / "p.png", png);
  const DecodedPicture back = DecodePicture(dir / "p.png", 0, 6, 4);
  EXPECT_EQ(back.rgb, std::string(picture.rgb.begin(), picture.rgb.end()));
  EXPECT_EQ(TextsOf(ReadPngChunks(dir / "p.png")).at("Recording"), "E駐車_0001");
  for (const char* keyword : {"", " Leading", "Tab\tin", "カメラ"}) {
    EXPECT_TRUE(EncodePng(picture, {{keyword, "x"}}).empty()) << keyword;
  }
  picture.rgb.pop_back();
  EXPECT_TRUE(EncodePng(picture, {}).empty());
}

// A still at the start reads only the start of the recording.
TEST_F(StillPictureTest, ReadsTheCardOnlyAsFarAsTheMoment) {
  const auto bytesReadFor = [&](int64_t atMs) {
    uint64_t delivered = 0;
    const StillReport report =
        Take(Request(atMs, StillCameras::Front), [&](uint64_t bytes) { delivered = bytes; });
    EXPECT_EQ(report.outcome, StillOutcome::Saved) << report.detail;
    for (const fs::path& file : report.files) fs::remove(file);
    return delivered;
  };
  const uint64_t atStart = bytesReadFor(0);
  const uint64_t atEnd = bytesReadFor(3999);
  EXPECT_GT(atStart, 0u);
  EXPECT_LT(atStart * 10, atEnd);
}

// A card pulled while the recording is read, a disk that fills up: the request fails
// with the reason and the folder holds nothing, no temporary file either.
TEST_F(StillPictureTest, PulledCardOrFullDiskLeavesNoFile) {
  const fs::path away = m_dir / "away.img";
  bool pulled = false;
  const StillReport pulledReport = Take(Request(3000), [&](uint64_t bytes) {
    if (!pulled && bytes > 20000) {
      fs::rename(m_card, away);
      pulled = true;
    }
  });
  ASSERT_TRUE(pulled);
  fs::rename(away, m_card);
  EXPECT_EQ(pulledReport.outcome, StillOutcome::Failed);
  EXPECT_THAT(pulledReport.detail, HasSubstr("the card was removed"));
  EXPECT_EQ(ListFolder(m_out), Strings{});

  auto disk = std::make_shared<DiskBudget>(DiskBudget{1000});
  const StillReport full = Take(Request(1000, StillCameras::Front), {},
                                [disk] { return std::make_unique<LimitedFile>(disk); });
  EXPECT_EQ(full.outcome, StillOutcome::Failed);
  EXPECT_THAT(full.detail, HasSubstr("cannot write the file"));
  EXPECT_EQ(ListFolder(m_out), Strings{});
}

// What the recording cannot show is refused before the card is read, and a still's name
// already in the folder is never replaced.
TEST_F(StillPictureTest, MomentsAndCamerasTheRecordingLacksAreRefused) {
  struct Case {
    const char* title;
    StillRequest request;
    const char* detail;
  };
  const Case cases[] = {
      {"at the end", Request(4000, StillCameras::Front),
       "the front camera's video ends before 0:04: its last picture is at 0:03.933"},
      {"the rear after its end", Request(4000, StillCameras::Rear),
       "the rear camera's video ends before 0:04: its last picture is at 0:03.900"},
      {"before the start", Request(-1, StillCameras::Front), "before the recording's start"},
      {"no rear camera", Request(1000, StillCameras::Rear, "P20261215_103000"),
       "holds no rear camera video"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    uint64_t delivered = 0;
    const StillReport report = Take(c.request, [&](uint64_t bytes) { delivered = bytes; });
    EXPECT_EQ(report.outcome, StillOutcome::Refused);
    EXPECT_THAT(report.detail, HasSubstr(c.detail));
    EXPECT_EQ(delivered, 0u);
  }
  EXPECT_EQ(ListFolder(m_out), Strings{});

  const fs::path taken = StillFilePath(m_out, kName, StillView::Front, 1000);
  WriteBytes(taken, {'k', 'e', 'p', 't'});
  const StillReport report = Take(Request(1000, StillCameras::Front));
  EXPECT_EQ(report.outcome, StillOutcome::Failed);
  EXPECT_THAT(report.detail, HasSubstr("already in the output folder"));
  EXPECT_EQ(ReadBytes(taken), (std::vector<uint8_t>{'k', 'e', 'p', 't'}));
  EXPECT_EQ(ListFolder(m_out).size(), 1u);
}

// A camera whose H.264 shows its pictures in another order than it codes them: each
// still is the picture of its own moment, as ffmpeg shows the stream.
TEST_F(StillPictureTest, BFramesGiveThePictureOfTheMoment) {
  const fs::path media = m_dir / "b-frames.h264";
  EncodeTestH264(media, "testsrc2=size=320x240:rate=15:duration=2", kFrontFps, {"-bf", "3"});
  UseCard(
      "recording 0 E20261215_120000\n  fps 15 10\n  picture 320 240 160 120\n  seconds 2\n"
      "  media front=" +
      media.string() + "\n");
  for (const int frame : {0, 1, 2, 3, 7, 16, 29}) {
    SCOPED_TRACE(frame);
    const StillReport report = Take(
        Request(FrameMilliseconds(frame, kFrontFps) + 10, StillCameras::Front, "E20261215_120000"));
    ASSERT_EQ(report.outcome, StillOutcome::Saved) << report.detail;
    EXPECT_EQ(BytesThatDiffer(DecodePicture(report.files[0], 0, 320, 240),
                              DecodePicture(media, frame, 320, 240)),
              0u);
    fs::remove(report.files[0]);
  }
}

// Names carry the recording, the view and the recorder's time to the millisecond (past
// midnight the next day's), or the offset for a name without a time; never an
// export's name.
TEST(StillFileNames, NameTheRecordingViewAndMoment) {
  struct Case {
    const char* name;
    StillView view;
    int64_t atMs;
    const char* file;
  };
  const Case cases[] = {
      {"E20261215_083012", StillView::Front, 28250, "E20261215_083012_F_083040.250.png"},
      {"E20261215_083012", StillView::Rear, 0, "E20261215_083012_R_083012.000.png"},
      {"R20261215_235959", StillView::Pip, 1500, "R20261215_235959_pip_000000.500.png"},
      {"R20261215_235959", StillView::Side, 61005, "R20261215_235959_side_000100.005.png"},
      {"E0001", StillView::Front, 28250, "E0001_F_+28.250.png"},
      {"E0001", StillView::Rear, 3600000, "E0001_R_+3600.000.png"},
  };
  for (const Case& c : cases) {
    const fs::path file = StillFilePath("out", c.name, c.view, c.atMs);
    EXPECT_EQ(file, fs::path("out") / c.file);
    const std::string fileName = file.filename().u8string();
    for (ExportFormat format : {ExportFormat::Avi, ExportFormat::Mp4, ExportFormat::CombinedMp4}) {
      EXPECT_FALSE(ReadFinalFileName(fileName, format)) << fileName;
    }
    EXPECT_TRUE(MayBeExportFileName(fileName)) << "a killed still's temporary file is swept";
  }
}

}  // namespace
