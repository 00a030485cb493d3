/*
 * Reads finished MP4 files back in separate ways and supplies an output file that fails on demand.
 * The box walk parses raw bytes, while the packet helpers share one FFmpeg demuxer loop, so index
 * i means the same packet in the payload list and in the key-frame list. ExpectPlayableMp4
 * combines the probed facts, the box order and a full decode into gtest checks. WatchedMp4File
 * wraps a plain file, and its running byte count decides when the callback fires and when space
 * runs out.
 */
#include "Mp4TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "tests/support/BuildFolders.h"
#include "tests/support/CardImages.h"
#include "tests/support/Files.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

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
    // Fewer than 16 bytes can remain only at the last box, since a box takes at least 8; the
    // zeroed array covers what the read doesn't fill.
    in.read(reinterpret_cast<char*>(header), 16);
    uint64_t size = (uint64_t{header[0]} << 24) | (uint64_t{header[1]} << 16) |
                    (uint64_t{header[2]} << 8) | header[3];
    boxes.emplace_back(reinterpret_cast<char*>(header + 4), 4);
    // A 32-bit size of 1 means the real size is in the 64-bit field after the type; 0 means the
    // box runs to the end of the file.
    if (size == 1) {
      size = 0;
      for (int i = 8; i < 16; ++i) size = (size << 8) | header[i];
    } else if (size == 0) {
      size = length - at;
    }
    // A size below the 8-byte header can't be valid, and 0 would keep the loop at the same offset
    // forever.
    if (size < 8) {
      ADD_FAILURE() << "box of size " << size << " at " << at;
      break;
    }
    at += size;
  }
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
  // Negative when the file has no video stream; the loop is then skipped and callers get an empty
  // list.
  const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  AVPacket* packet = av_packet_alloc();
  while (video >= 0 && av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == video) take(*packet);
    // Each packet read must be released, also those of other streams, so `take` has to copy
    // whatever it keeps.
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
}

}  // namespace

std::vector<bool> Mp4VideoKeyFrames(const fs::path& file) {
  std::vector<bool> keys;
  ForEachVideoPacket(file, [&](const AVPacket& p) { keys.push_back((p.flags & AV_PKT_FLAG_KEY) != 0); });
  return keys;
}

std::vector<std::vector<uint8_t>> Mp4VideoPackets(const fs::path& file) {
  std::vector<std::vector<uint8_t>> packets;
  ForEachVideoPacket(file, [&](const AVPacket& p) { packets.emplace_back(p.data, p.data + p.size); });
  return packets;
}

std::vector<uint8_t> LengthPrefixed(const std::vector<uint8_t>& s) {
  // NAL units begin after 00 00 01; zero bytes before the next start code end none.
  std::vector<size_t> starts;
  // Finds four-byte start codes by their last three bytes. 00 00 00 01 67 64 00 00 00 01 68 EE
  // gives starts 4 and 10; the first unit ends at 7, is trimmed to 6, and comes out as 00 00 00 02
  // 67 64.
  for (size_t i = 0; i + 3 <= s.size(); ++i) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) starts.push_back(i + 3);
  }
  std::vector<uint8_t> out;
  for (size_t n = 0; n < starts.size(); ++n) {
    size_t end = n + 1 < starts.size() ? starts[n + 1] - 3 : s.size();
    while (end > starts[n] && s[end - 1] == 0) --end;
    const size_t size = end - starts[n];
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(size >> shift));
    out.insert(out.end(), s.begin() + static_cast<long>(starts[n]), s.begin() + static_cast<long>(end));
  }
  return out;
}

void ExpectPlayableMp4(const fs::path& file, const ExpectedMp4& expected) {
  SCOPED_TRACE(file.u8string());
  const Mp4Facts facts = ProbeMp4(file);
  // Stops here on a wrong count, because streams[1] is read below when audio is expected.
  ASSERT_EQ(facts.streams.size(), expected.audio ? 2u : 1u);
  const Mp4Stream& video = facts.streams[0];
  EXPECT_EQ(video.codecName, "h264");
  EXPECT_EQ(video.width, expected.width);
  EXPECT_EQ(video.height, expected.height);
  EXPECT_EQ(video.frames, expected.videoFrames);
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
  // A missing type gets the position boxes.size(), so the check above would pass without any mdat;
  // this one catches that.
  EXPECT_LT(at("mdat"), static_cast<long>(boxes.size()));
  EXPECT_EQ(testsupport::DecodeErrors(file), "");
  EXPECT_EQ(testsupport::DecodedVideoFrames(file), expected.videoFrames);
}

WatchedMp4File::WatchedMp4File(int64_t limit, bool full, std::function<void()> afterBytes)
    : m_limit(limit), m_full(full), m_afterBytes(std::move(afterBytes)) {}

bool WatchedMp4File::Create(const fs::path& path, std::string& error) {
  return m_inner->Create(path, error);
}

int64_t WatchedMp4File::Write(const uint8_t* data, size_t size) {
  size_t allowed = size;
  if (m_full) {
    // With limit 100 and 60 bytes written, a call for 60 passes on 40 and returns 40; the next
    // call returns 0.
    const int64_t room = std::max<int64_t>(0, m_limit - m_written);
    allowed = std::min<size_t>(size, static_cast<size_t>(room));
  }
  const int64_t written = allowed > 0 ? m_inner->Write(data, allowed) : 0;
  const bool wasBelow = m_written <= m_limit;
  m_written += std::max<int64_t>(0, written);
  // Refused bytes are added because, when full, m_written itself never exceeds the limit.
  if (wasBelow && m_written + static_cast<int64_t>(size - allowed) > m_limit && m_afterBytes) {
    m_afterBytes();
    m_afterBytes = nullptr;
  }
  // Set last, so that neither the inner write nor the callback can overwrite it.
  if (allowed < size) errno = ENOSPC;
  return written;
}

int64_t WatchedMp4File::Read(uint8_t* data, size_t size) { return m_inner->Read(data, size); }
bool WatchedMp4File::Seek(uint64_t offset) { return m_inner->Seek(offset); }
bool WatchedMp4File::Close(std::string& error) { return m_inner->Close(error); }
bool WatchedMp4File::IsOpen() const { return m_inner->IsOpen(); }

}  // namespace mp4test
