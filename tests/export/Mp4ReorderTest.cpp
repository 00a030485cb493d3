// Pictures shown in display order: a card whose H.264 has B-frames (stored out of the
// order they are shown in) exported as MP4 plays every frame once and in order, with
// the card's bytes in decode order; a stream without B-frames keeps one time per frame,
// decode and display alike.

#include <cstddef>
#include <cstdint>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "ExportTestSupport.h"
#include "Mp4TestSupport.h"
#include "export/ExportJob.h"
#include "export/Mp4CameraSink.h"
#include "ruvlib/H264AccessUnits.h"
#include "tests/support/BuildFolders.h"
#include "tests/support/Files.h"
#include "tests/support/ListedRecordings.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/Process.h"

using namespace exporttest;
using namespace testsupport;
using namespace mp4test;

namespace {

constexpr int kRate = 15;
constexpr long kFrames = 60;  // 4 s of the test media

// Each video packet's decode and display time in frame ticks, in file order.
struct Times {
  int64_t dts;
  int64_t pts;
};
std::vector<Times> VideoTimes(const fs::path& file) {
  std::vector<Times> times;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, file.u8string().c_str(), nullptr, nullptr) < 0) {
    ADD_FAILURE() << "FFmpeg cannot open " << file;
    return times;
  }
  avformat_find_stream_info(format, nullptr);
  const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  AVPacket* packet = av_packet_alloc();
  while (video >= 0 && av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == video) {
      const AVRational base = format->streams[video]->time_base;
      times.push_back({av_rescale_q(packet->dts, base, AVRational{1, kRate}),
                       av_rescale_q(packet->pts, base, AVRational{1, kRate})});
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  return times;
}

// The decoded pictures' checksums in the order a player shows them.
std::vector<std::string> ShownPictures(const fs::path& file) {
  const ProcessResult r = RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-i", file.u8string(),
                                      "-map", "0:v", "-f", "framemd5", "-"});
  EXPECT_EQ(r.exitCode, 0) << r.AllOutput();
  std::vector<std::string> sums;
  size_t at = 0;
  while (at < r.out.size()) {
    const size_t end = r.out.find('\n', at);
    const size_t stop = end == std::string::npos ? r.out.size() : end;
    const std::string line = r.out.substr(at, stop - at);
    at = stop + 1;
    if (line.empty() || line[0] == '#') continue;
    sums.push_back(line.substr(line.rfind(',') + 1));
  }
  return sums;
}

class Mp4ReorderTest : public StandInCardTest {
 protected:
  // A card of one recording of `media` (front camera, with the test audio), exported as
  // MP4; the front file.
  fs::path Export(const std::string& media) {
    const fs::path dir = TestDataDir() / "media";
    UseCard(
        "recording 0 E20261215_101500\n  fps 15 10\n  picture 320 240 160 120\n"
        "  seconds 4\n  media front=" +
        (dir / media).string() + " audio=" + (dir / "audio.pcm").string() + "\n");
    ExportProgress progress;
    const ExportReport report =
        exporttest::Export(m_lib, {Listed("E20261215_101500", 4)},
                           exporttest::Settings(m_dir / "out", ExportFormat::Mp4), progress);
    EXPECT_EQ(report.recordings.size(), 1u);
    if (!report.recordings.empty()) {
      EXPECT_EQ(report.recordings[0].outcome, RecordingOutcome::Saved)
          << report.recordings[0].detail;
    }
    return m_dir / "out" / "E20261215_101500_F.mp4";
  }
};

TEST_F(Mp4ReorderTest, BFramesPlayEveryFrameInOrder) {
  const fs::path source = TestDataDir() / "media" / "front-bframes.h264";
  const fs::path file = Export("front-bframes.h264");
  ASSERT_TRUE(fs::exists(file));

  // ffmpeg stops at the first error, and finds none; every picture is shown, as the
  // raw stream shows them.
  const ProcessResult strict = RunProcess(
      {"ffmpeg", "-nostdin", "-v", "warning", "-xerror", "-i", file.u8string(), "-f", "null", "-"});
  EXPECT_EQ(strict.exitCode, 0) << strict.AllOutput();
  EXPECT_EQ(strict.err, "");
  ExpectPlayableMp4(file, ExpectedMp4{320, 240, kFrames, kRate, true});
  const std::vector<std::string> shown = ShownPictures(file);
  EXPECT_EQ(shown.size(), static_cast<size_t>(kFrames));
  EXPECT_EQ(shown, ShownPictures(source));

  // The card's access units, copied in decode order.
  const std::vector<uint8_t> stream = ReadBytes(source);
  const std::vector<card::AccessUnit> units = card::SplitAccessUnits(stream.data(), stream.size());
  const std::vector<std::vector<uint8_t>> packets = Mp4VideoPackets(file);
  ASSERT_EQ(packets.size(), units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    const auto first = stream.begin() + static_cast<std::ptrdiff_t>(units[i].offset);
    const std::vector<uint8_t> unit(first, first + static_cast<std::ptrdiff_t>(units[i].length));
    EXPECT_EQ(packets[i], LengthPrefixed(unit)) << "packet " << i;
  }

  // Decode times one tick apart, each picture shown no earlier than decoded, and the
  // display times every tick of the file exactly once.
  const std::vector<Times> times = VideoTimes(file);
  ASSERT_EQ(times.size(), static_cast<size_t>(kFrames));
  std::vector<bool> tickShown(kFrames, false);
  bool reordered = false;
  for (size_t i = 0; i < times.size(); ++i) {
    if (i > 0) {
      EXPECT_EQ(times[i].dts, times[i - 1].dts + 1) << "packet " << i;
    }
    EXPECT_GE(times[i].pts, times[i].dts) << "packet " << i;
    ASSERT_GE(times[i].pts, 0);
    ASSERT_LT(times[i].pts, kFrames);
    EXPECT_FALSE(tickShown[static_cast<size_t>(times[i].pts)]) << "tick " << times[i].pts;
    tickShown[static_cast<size_t>(times[i].pts)] = true;
    if (i > 0 && times[i].pts < times[i - 1].pts) reordered = true;
  }
  EXPECT_TRUE(reordered) << "the media have no B-frames";
  EXPECT_EQ(times.front().pts, 0);
}

TEST_F(Mp4ReorderTest, WithoutBFramesEachFrameKeepsOneTime) {
  const fs::path file = Export("front.h264");
  ASSERT_TRUE(fs::exists(file));
  const std::vector<Times> times = VideoTimes(file);
  ASSERT_EQ(times.size(), static_cast<size_t>(kFrames));
  for (size_t i = 0; i < times.size(); ++i) {
    EXPECT_EQ(times[i].dts, static_cast<int64_t>(i));
    EXPECT_EQ(times[i].pts, static_cast<int64_t>(i));
  }
}

}  // namespace
