/*
 * Reads a written MP4 back and checks it from three sides: box headers taken straight from the
 * bytes, video packets from FFmpeg's demuxer, and streams, durations and decoding from the
 * MediaProbe helpers. The key-frame flags and the payloads come from one shared demuxing loop, so
 * entry i of either list belongs to the same packet. The Annex B conversion builds the bytes such
 * a packet is compared with. A file FFmpeg cannot open is reported as a test failure and gives an
 * empty list.
 */
#include "Mp4TestSupport.h"

#include <algorithm>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "common/H264.h"
#include "tests/support/MediaProbe.h"

namespace mp4test {

std::vector<std::string> TopLevelBoxes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(0, std::ios::end);
  const uint64_t length = static_cast<uint64_t>(in.tellg());
  std::vector<std::string> boxes;
  uint64_t at = 0;
  while (at + 8 <= length) {
    unsigned char header[16] = {};
    in.seekg(static_cast<std::streamoff>(at));
    // A last box shorter than 16 bytes makes this read come up short and fail the stream; the loop
    // then ends, as fewer than 8 bytes are left.
    in.read(reinterpret_cast<char*>(header), 16);
    uint64_t size = (uint64_t{header[0]} << 24) | (uint64_t{header[1]} << 16) |
                    (uint64_t{header[2]} << 8) | header[3];
    boxes.emplace_back(reinterpret_cast<char*>(header + 4), 4);
    // Size 1 means the real size is the 64-bit number after the type; size 0 means the box runs to
    // the end of the file.
    if (size == 1) {
      size = 0;
      for (int i = 8; i < 16; ++i) size = (size << 8) | header[i];
    } else if (size == 0) {
      size = length - at;
    }
    // The size includes the 8-byte header, so a smaller one would stall the walk or land inside
    // this header.
    if (size < 8) {
      ADD_FAILURE() << "box of size " << size << " at " << at;
      break;
    }
    at += size;
  }
  // Trailing bytes leave `at` short of the length, a box cut off by the file's end takes it
  // beyond.
  EXPECT_EQ(at, length) << "boxes do not end with the file";
  return boxes;
}

namespace {

// Calls `take` with each packet of the file's video stream, in file order.
void ForEachVideoPacket(const fs::path& file, const std::function<void(const AVPacket&)>& take) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, file.u8string().c_str(), nullptr, nullptr) < 0) {
    ADD_FAILURE() << "FFmpeg cannot open " << file;
    return;
  }
  const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  AVPacket* packet = av_packet_alloc();
  while (video >= 0 && av_read_frame(format, packet) >= 0) {
    // The packet's data is released right after the call, so `take` must copy what it keeps.
    if (packet->stream_index == video) take(*packet);
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
}

}  // namespace

std::vector<bool> Mp4VideoKeyFrames(const fs::path& file) {
  std::vector<bool> keys;
  ForEachVideoPacket(file,
                     [&](const AVPacket& p) { keys.push_back((p.flags & AV_PKT_FLAG_KEY) != 0); });
  return keys;
}

std::vector<std::vector<uint8_t>> Mp4VideoPackets(const fs::path& file) {
  std::vector<std::vector<uint8_t>> packets;
  ForEachVideoPacket(file,
                     [&](const AVPacket& p) { packets.emplace_back(p.data, p.data + p.size); });
  return packets;
}

std::vector<uint8_t> LengthPrefixed(const std::vector<uint8_t>& s) {
  std::vector<uint8_t> out;
  for (const h264::NalUnit& nal : h264::SplitNalUnits(s.data(), s.size())) {
    const size_t size = nal.size();
    // Big-endian, highest byte first: a NAL unit of 300 bytes gets 00 00 01 2C.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(size >> shift));
    out.insert(out.end(), s.begin() + static_cast<long>(nal.begin),
               s.begin() + static_cast<long>(nal.end));
  }
  return out;
}

void ExpectPlayableMp4(const fs::path& file, const ExpectedMp4& expected) {
  SCOPED_TRACE(file.u8string());
  const Mp4Facts facts = ProbeMp4(file);
  // The assertion guards the indexing below; it leaves only this function, and the calling test
  // goes on.
  ASSERT_EQ(facts.streams.size(), expected.audio ? 2u : 1u);
  const Mp4Stream& video = facts.streams[0];
  EXPECT_EQ(video.codecName, "h264");
  EXPECT_EQ(video.width, expected.width);
  EXPECT_EQ(video.height, expected.height);
  EXPECT_EQ(video.frames, expected.videoFrames);
  // 60 frames at 15 per second should last 4 s, give or take 1/15 s.
  const double frame = 1.0 / expected.framesPerSecond;
  const double total = static_cast<double>(expected.videoFrames) * frame;
  EXPECT_NEAR(video.duration, total, frame);
  EXPECT_NEAR(facts.duration, total, frame);
  if (expected.audio) {
    EXPECT_EQ(facts.streams[1].codecName, "aac");
    EXPECT_EQ(facts.streams[1].sampleRate, 8000);
    EXPECT_EQ(facts.streams[1].channels, 1);
  }
  const std::vector<std::string> boxes = TopLevelBoxes(file);
  const auto at = [&](const char* type) {
    return std::find(boxes.begin(), boxes.end(), type) - boxes.begin();
  };
  EXPECT_LT(at("moov"), at("mdat")) << "moov not ahead of mdat";
  // A missing type yields boxes.size(), so without this check a file lacking mdat would pass the
  // order check above.
  EXPECT_LT(at("mdat"), static_cast<long>(boxes.size()));
  EXPECT_EQ(testsupport::DecodeErrors(file), "");
  EXPECT_EQ(testsupport::DecodedVideoFrames(file), expected.videoFrames);
}

}  // namespace mp4test
