#pragma once
// What the MP4 tests read back from a written file: ffprobe's view with durations, the
// order of the top-level boxes, the video packets as FFmpeg's demuxer returns them, and
// output files that fail like a full disk or pull the card while they are written.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "export/Mp4Writer.h"
#include "tests/support/MediaProbe.h"

namespace mp4test {

namespace fs = std::filesystem;

// ffprobe's view of an MP4 file from its index.
using Mp4Stream = testsupport::ProbedStream;
using Mp4Facts = testsupport::ProbedFile;
inline Mp4Facts ProbeMp4(const fs::path& file) { return testsupport::ProbeFile(file); }

// The types of the file's top-level boxes in order ("ftyp", "moov", "mdat", ...).
std::vector<std::string> TopLevelBoxes(const fs::path& file);

// The payloads of the video stream's packets as FFmpeg's MP4 demuxer delivers them
// (NAL units each with a four-byte length).
std::vector<std::vector<uint8_t>> Mp4VideoPackets(const fs::path& file);
// Whether each of those packets is marked a key frame (a sync sample).
std::vector<bool> Mp4VideoKeyFrames(const fs::path& file);

// An Annex B access unit in the MP4 form: each NAL unit with a four-byte length
// instead of its start code.
std::vector<uint8_t> LengthPrefixed(const std::vector<uint8_t>& annexB);

struct ExpectedMp4 {
  int width;
  int height;
  long videoFrames;
  int framesPerSecond;
  bool audio;
};
// Checks the streams (H.264 of the size, AAC 8 kHz mono when `audio`), the video's and
// the file's duration (within one frame of frames / rate), the moov atom ahead of the
// media data, and that ffmpeg decodes every frame without an error.
void ExpectPlayableMp4(const fs::path& file, const ExpectedMp4& expected);

// A plain MP4 output file that calls `afterBytes` once, when more than `limit` bytes were
// written to it, and then, when `full`, refuses every further byte as a full disk does.
class WatchedMp4File : public Mp4OutputFile {
 public:
  WatchedMp4File(int64_t limit, bool full, std::function<void()> afterBytes = {});
  bool Create(const fs::path& path, std::string& error) override;
  int64_t Write(const uint8_t* data, size_t size) override;
  int64_t Read(uint8_t* data, size_t size) override;
  bool Seek(uint64_t offset) override;
  bool Close(std::string& error) override;
  bool IsOpen() const override;

 private:
  std::unique_ptr<Mp4OutputFile> m_inner = MakePlainMp4File();
  int64_t m_limit;
  bool m_full;
  std::function<void()> m_afterBytes;
  int64_t m_written = 0;
};

}  // namespace mp4test
