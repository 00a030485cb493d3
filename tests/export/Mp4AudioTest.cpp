// The AAC track, encoded on a thread of its own beside the writer: all of the audio
// reaches the file however it comes (before the video, with it, after it), it stands
// in the file about where its time is, and the same samples and frames give the same
// file byte for byte, however fast either thread ran.

#include <cstdint>

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "Mp4TestSupport.h"
#include "device/RuvApi.h"
#include "export/Mp4Writer.h"
#include "ruvlib/H264AccessUnits.h"
#include "tests/support/BuildFolders.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

using namespace mp4test;
using namespace testsupport;

namespace {

// front.h264 of the test media: 320x240, 15 fps, 60 frames; audio.pcm 4 s at 8 kHz.
constexpr long kFrames = 60;
constexpr int kRate = 15;

// When the audio is handed to the writer.
enum class AudioComes { WithEachFrame, BeforeTheVideo, AfterTheVideo, InTwoBlocks };

class Mp4AudioTest : public testing::Test {
 protected:
  void SetUp() override {
    m_stream = ReadBytes(TestDataDir() / "media" / "front.h264");
    m_pcm = ReadBytes(TestDataDir() / "media" / "audio.pcm");
    ASSERT_FALSE(m_stream.empty()) << "the media are built by the kolvex_testdata target";
    m_units = card::SplitAccessUnits(m_stream.data(), m_stream.size());
    ASSERT_EQ(static_cast<long>(m_units.size()), kFrames);
  }

  fs::path Write(const std::string& name, AudioComes audio) {
    const fs::path file = m_dir.Path() / name;
    Mp4Writer writer;
    EXPECT_TRUE(writer.Create(file, Mp4VideoFormat{320, 240, kRate, kFrames}));
    const size_t perFrame = m_pcm.size() / m_units.size();
    if (audio == AudioComes::BeforeTheVideo) AddAudio(writer, 0, m_pcm.size());
    for (size_t i = 0; i < m_units.size(); ++i) {
      EXPECT_TRUE(writer.AddVideo(m_stream.data() + m_units[i].offset, m_units[i].length,
                                  static_cast<int64_t>(i), m_units[i].startsWithSps));
      if (audio == AudioComes::WithEachFrame) AddAudio(writer, i * perFrame, perFrame);
      if (audio == AudioComes::InTwoBlocks && i == m_units.size() / 2) {
        AddAudio(writer, 0, m_pcm.size() / 2 + 1);  // an odd byte waits for the rest
      }
    }
    if (audio == AudioComes::AfterTheVideo) AddAudio(writer, 0, m_pcm.size());
    if (audio == AudioComes::InTwoBlocks) {
      AddAudio(writer, m_pcm.size() / 2 + 1, m_pcm.size() - m_pcm.size() / 2 - 1);
    }
    EXPECT_TRUE(writer.Close()) << writer.FailureText();
    return file;
  }

  void AddAudio(Mp4Writer& writer, size_t from, size_t bytes) {
    EXPECT_TRUE(writer.AddAudio(m_pcm.data() + from, bytes)) << writer.FailureText();
  }

  TempDir m_dir;
  std::vector<uint8_t> m_stream;
  std::vector<uint8_t> m_pcm;
  std::vector<card::AccessUnit> m_units;
};

TEST_F(Mp4AudioTest, EveryWayTheAudioComesReachesTheFileWhole) {
  const std::pair<AudioComes, const char*> cases[] = {
      {AudioComes::WithEachFrame, "with each frame"},
      {AudioComes::BeforeTheVideo, "before the video"},
      {AudioComes::AfterTheVideo, "after the video"},
      {AudioComes::InTwoBlocks, "in two blocks"},
  };
  int n = 0;
  for (const auto& [audio, what] : cases) {
    SCOPED_TRACE(what);
    const fs::path file = Write("a" + std::to_string(n++) + ".mp4", audio);
    ExpectPlayableMp4(file, ExpectedMp4{320, 240, kFrames, kRate, true});
    const Mp4Facts facts = ProbeMp4(file);
    ASSERT_EQ(facts.streams.size(), 2u);
    // 4 s of samples, and AAC's frames of 1024 round the end up.
    EXPECT_NEAR(facts.streams[1].duration, 4.0, 1024.0 / 8000);
  }
}

TEST_F(Mp4AudioTest, TheSameInputGivesTheSameFile) {
  const std::vector<uint8_t> first = ReadBytes(Write("first.mp4", AudioComes::WithEachFrame));
  ASSERT_FALSE(first.empty());
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ReadBytes(Write("again" + std::to_string(i) + ".mp4", AudioComes::WithEachFrame)),
              first)
        << "run " << i;
  }
}

// Where the audio stands in the file when it comes with the video: each AAC frame in
// front of every video frame decoded more than a second and a frame after it ends, so
// a player reading the file from its start has the sound with the pictures.
TEST_F(Mp4AudioTest, AudioStandsNearItsTimeInTheFile) {
  const fs::path file = Write("near.mp4", AudioComes::WithEachFrame);
  AVFormatContext* format = nullptr;
  ASSERT_GE(avformat_open_input(&format, file.u8string().c_str(), nullptr, nullptr), 0);
  struct Placed {
    double seconds;  // the video's decode time, the audio's end
    int64_t position;
  };
  std::vector<Placed> video, audio;
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(format, packet) >= 0) {
    const AVRational base = format->streams[packet->stream_index]->time_base;
    if (packet->stream_index == 0) {
      video.push_back({static_cast<double>(packet->dts) * av_q2d(base), packet->pos});
    } else {
      audio.push_back(
          {static_cast<double>(packet->pts + packet->duration) * av_q2d(base), packet->pos});
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  ASSERT_EQ(static_cast<long>(video.size()), kFrames);
  ASSERT_GT(audio.size(), 30u);
  for (const Placed& a : audio) {
    for (const Placed& v : video) {
      if (v.seconds > a.seconds + 1.0 + 1.0 / kRate) {
        EXPECT_LT(a.position, v.position) << "audio ending at " << a.seconds << " s";
      }
    }
  }
}

}  // namespace
