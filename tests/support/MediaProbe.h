#pragma once
// A written AVI file as ffprobe and ffmpeg see it: the independent check that every
// exported file can be read and decoded. Also real test media from x264, and single
// pictures decoded by ffmpeg for checks pixel by pixel.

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
  long packets = -1;    // -1 when ffprobe did not count them
  double duration = 0;  // from the index (ProbeFile only)
  long frames = 0;      // nb_frames from the index (ProbeFile only)
};
// The file's streams in order, their packets counted; fails the current test when
// ffprobe does.
std::vector<ProbedStream> Probe(const std::filesystem::path& file);

// The streams and the container's duration as the file's index gives them, without
// reading the media (fast for a long file).
struct ProbedFile {
  std::vector<ProbedStream> streams;
  double duration = 0;
};
ProbedFile ProbeFile(const std::filesystem::path& file);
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

// What ffprobe tells of the first video stream beside its size: the H.264 level (40
// for 4.0), the pixel format and the colour and pixel-aspect tags as ffprobe names them
// ("tv", "bt709", "4:3"; "unknown" or empty when not tagged).
struct VideoSignal {
  int level = 0;
  std::string pixelFormat;
  std::string colorRange;
  std::string colorPrimaries;
  std::string colorTransfer;
  std::string colorSpace;
  std::string sampleAspectRatio;
};
VideoSignal ProbeVideoSignal(const std::filesystem::path& file);

// Encodes a lavfi source (e.g. "color=c=red:size=320x240:rate=15:duration=2") into raw
// H.264 at `out` with the project's x264 recipe (scripts/lib/media.sh), as the test
// cards' media are made; `options` go after the recipe's (e.g. "-bf", "2"). Fails the
// current test when ffmpeg does.
void EncodeTestH264(const std::filesystem::path& out, const std::string& source, int fps,
                    const std::vector<std::string>& options = {});

struct Rgb {
  int r, g, b;
};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};
// Each channel within `tolerance`: what a lossy encoding keeps of a plain colour.
bool Near(const Rgb& a, const Rgb& b, int tolerance = 48);

// One decoded picture as RGB; empty (width 0) when it could not be decoded.
struct DecodedPicture {
  int width = 0;
  int height = 0;
  std::string rgb;
  Rgb At(int x, int y) const;
};
// Picture `index` (in decoding order from the start) of a video file, raw H.264 or any
// container ffmpeg reads, expected `width` x `height`; fails the current test otherwise.
DecodedPicture DecodePicture(const std::filesystem::path& file, int index, int width, int height);

}  // namespace testsupport
