#pragma once
// A written AVI file as ffprobe and ffmpeg see it: the independent check that every
// exported file can be read and decoded.

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// ffprobe's view of one stream.
struct ProbedStream {
  std::string codecType;
  std::string codecName;
  int width = 0;
  int height = 0;
  int sampleRate = 0;
  int channels = 0;
  long packets = -1;  // -1 when ffprobe did not count them
};
// The file's streams in order; fails the current test when ffprobe does.
std::vector<ProbedStream> Probe(const std::filesystem::path& file);
// `ffmpeg -v error -i FILE -f null -`: its error output, empty when the file decodes.
std::string DecodeErrors(const std::filesystem::path& file);
// The number of video frames ffprobe decodes; -1 when it fails.
long DecodedVideoFrames(const std::filesystem::path& file);

// What an exported camera file holds.
struct ExpectedAvi {
  int width;
  int height;
  long videoFrames;
};
// Checks that `file` holds three streams, H.264 of the expected picture size, 16-bit
// PCM at 8 kHz mono and the text stream, that ffmpeg decodes it without an error and
// that the video has the expected number of frames.
void ExpectPlayableAvi(const std::filesystem::path& file, const ExpectedAvi& expected);

}  // namespace testsupport
