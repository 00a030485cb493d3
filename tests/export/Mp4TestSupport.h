#pragma once
// What the MP4 tests read back from a written file: ffprobe's view with durations, the
// order of the top-level boxes, and the video packets as FFmpeg's demuxer returns them.
// A disk that fills up is tests/support's LimitedFile, a card pulled while a file is
// written the export tests' TriggeringFile.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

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

}  // namespace mp4test
