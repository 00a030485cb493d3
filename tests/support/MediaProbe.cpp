/*
 * Runs ffprobe, ffmpeg and a shell recipe as child processes and turns their output into values
 * that tests can compare. RunProbe and ProbeVideoSignal share one path: Blocks cuts ffprobe's text
 * into bracketed sections and Field picks single key=value lines out of them. Most helpers report
 * a failed tool as a failure of the running test, while DecodeErrors and DecodedVideoFrames hand
 * it back in their result.
 */
#include "tests/support/MediaProbe.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/Process.h"

namespace fs = std::filesystem;

namespace testsupport {

namespace {

// The tag must stand at the start of a line, so "width" does not match "coded_width=320". The
// first match wins, and a missing key gives an empty string.
std::string Field(const std::string& block, const std::string& key) {
  const std::string tag = key + "=";
  std::istringstream in(block);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(tag, 0) == 0) return line.substr(tag.size());
  }
  return "";
}

// Text without leading digits, such as "N/A", gives 0 as well, because atoi finds no number in it.
int ToInt(const std::string& text) { return text.empty() ? 0 : std::atoi(text.c_str()); }

// The text of each "[NAME]" ... "[/NAME]" block of ffprobe's output.
std::vector<std::string> Blocks(const std::string& text, const std::string& name) {
  std::vector<std::string> blocks;
  size_t pos = 0;
  for (;;) {
    const size_t begin = text.find("[" + name + "]", pos);
    if (begin == std::string::npos) return blocks;
    // Without a closing tag, end is npos: substr then takes the rest of the text, and pos moves to
    // its end so that the next search finishes the loop.
    const size_t end = text.find("[/" + name + "]", begin);
    blocks.push_back(text.substr(begin, end - begin));
    pos = end == std::string::npos ? text.size() : end;
  }
}

// ffprobe's view of the file's streams and format; `countPackets` reads the whole file.
ProbedFile RunProbe(const fs::path& file, bool countPackets) {
  std::vector<std::string> argv = {"ffprobe", "-v", "error"};
  if (countPackets) argv.push_back("-count_packets");
  // noprint_wrappers=0 keeps the [STREAM] and [FORMAT] lines that Blocks searches for.
  argv.insert(argv.end(),
              {"-show_entries",
               "stream=codec_type,codec_name,width,height,sample_rate,channels,duration,nb_frames,"
               "nb_read_packets:format=duration",
               "-of", "default=noprint_wrappers=0", file.u8string()});
  const ProcessResult r = RunProcess(argv);
  // EXPECT, since gtest's ASSERT macros return without a value and cannot be used in a function
  // that returns one. After a failure the caller still gets whatever could be parsed.
  EXPECT_EQ(r.exitCode, 0) << r.err;
  ProbedFile probed;
  for (const std::string& block : Blocks(r.out, "STREAM")) {
    ProbedStream s;
    s.codecType = Field(block, "codec_type");
    s.codecName = Field(block, "codec_name");
    s.width = ToInt(Field(block, "width"));
    s.height = ToInt(Field(block, "height"));
    s.sampleRate = ToInt(Field(block, "sample_rate"));
    s.channels = ToInt(Field(block, "channels"));
    s.duration = std::atof(Field(block, "duration").c_str());
    s.frames = std::atol(Field(block, "nb_frames").c_str());
    const std::string packets = Field(block, "nb_read_packets");
    // An absent or "N/A" count becomes -1, which keeps 0 for a stream that was counted and had no
    // packets.
    s.packets = packets.empty() || packets == "N/A" ? -1 : std::atol(packets.c_str());
    probed.streams.push_back(s);
  }
  for (const std::string& block : Blocks(r.out, "FORMAT")) {
    probed.duration = std::atof(Field(block, "duration").c_str());
  }
  return probed;
}

}  // namespace

std::vector<ProbedStream> Probe(const fs::path& file) { return RunProbe(file, true).streams; }

ProbedFile ProbeFile(const fs::path& file) { return RunProbe(file, false); }

std::string DecodeErrors(const fs::path& file) {
  const ProcessResult r =
      RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-i", file.u8string(), "-f", "null", "-"});
  // Callers take an empty string as success, so a failing exit without any message has to be given
  // a text.
  if (r.exitCode != 0 && r.err.empty()) return "ffmpeg exited with " + std::to_string(r.exitCode);
  return r.err;
}

long DecodedVideoFrames(const fs::path& file) {
  // No wrappers and no keys leave the bare number in the output, which atol reads without Blocks
  // or Field.
  const ProcessResult r = RunProcess({"ffprobe", "-v", "error", "-count_frames", "-select_streams",
                                      "v:0", "-show_entries", "stream=nb_read_frames", "-of",
                                      "default=noprint_wrappers=1:nokey=1", file.u8string()});
  if (r.exitCode != 0) return -1;
  return std::atol(r.out.c_str());
}

void ExpectPlayableAvi(const fs::path& file, const ExpectedAvi& expected) {
  SCOPED_TRACE(file.u8string());
  const std::vector<ProbedStream> probed = Probe(file);
  // ASSERT ends this function on a wrong count, before the lines below index into the vector.
  ASSERT_EQ(probed.size(), 3u);
  EXPECT_EQ(probed[0].codecName, "h264");
  EXPECT_EQ(probed[0].width, expected.width);
  EXPECT_EQ(probed[0].height, expected.height);
  EXPECT_EQ(probed[1].codecName, "pcm_s16le");
  EXPECT_EQ(probed[1].sampleRate, 8000);
  EXPECT_EQ(probed[1].channels, 1);
  EXPECT_EQ(DecodeErrors(file), "");
  EXPECT_EQ(DecodedVideoFrames(file), expected.videoFrames);
}

void EncodeTestH264(const fs::path& out, const std::string& source, int fps,
                    const std::vector<std::string>& options) {
  const std::string recipe = std::string(KOLVEX_SOURCE_DIR) + "/scripts/lib/media.sh";
  // bash takes "encode" as $0 and the recipe's path as $1. The recipe is sourced and shifted away,
  // which leaves the output, source, frame rate and options as "$@" for encode_h264. Passed as
  // arguments instead of being pasted into the command text, they keep their spaces and quotes.
  std::vector<std::string> argv = {"bash",
                                   "-c",
                                   ". \"$1\" && shift && encode_h264 \"$@\" -threads 1",
                                   "encode",
                                   recipe,
                                   out.u8string(),
                                   source,
                                   std::to_string(fps)};
  argv.insert(argv.end(), options.begin(), options.end());
  const ProcessResult r = RunProcess(argv);
  ASSERT_EQ(r.exitCode, 0) << r.AllOutput();
}

VideoSignal ProbeVideoSignal(const fs::path& file) {
  const ProcessResult r =
      RunProcess({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                  "stream=level,pix_fmt,color_range,color_primaries,color_transfer,color_space,"
                  "sample_aspect_ratio",
                  "-of", "default=noprint_wrappers=0", file.u8string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  VideoSignal signal;
  const std::vector<std::string> blocks = Blocks(r.out, "STREAM");
  // Returns the default values before blocks[0] would be read from an empty vector.
  if (blocks.empty()) {
    ADD_FAILURE() << file << ": no video stream";
    return signal;
  }
  signal.level = ToInt(Field(blocks[0], "level"));
  signal.pixelFormat = Field(blocks[0], "pix_fmt");
  signal.colorRange = Field(blocks[0], "color_range");
  signal.colorPrimaries = Field(blocks[0], "color_primaries");
  signal.colorTransfer = Field(blocks[0], "color_transfer");
  signal.colorSpace = Field(blocks[0], "color_space");
  signal.sampleAspectRatio = Field(blocks[0], "sample_aspect_ratio");
  return signal;
}

// With a tolerance of 48, (210, 0, 0) is near kRed, being 45 away, but (200, 0, 0) is not, being
// 55 away.
bool Near(const Rgb& a, const Rgb& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

Rgb DecodedPicture::At(int x, int y) const {
  // Rows follow each other without padding, three bytes a pixel: at width 320, pixel (2, 1) starts
  // at (320 + 2) * 3 = 966. The caller must keep x and y inside a picture that is not empty.
  const size_t at = (static_cast<size_t>(y) * width + x) * 3;
  return Rgb{static_cast<unsigned char>(rgb[at]), static_cast<unsigned char>(rgb[at + 1]),
             static_cast<unsigned char>(rgb[at + 2])};
}

DecodedPicture DecodePicture(const fs::path& file, int index, int width, int height) {
  // The backslash keeps ffmpeg's filter parser from taking the comma inside eq() as the start of
  // another filter.
  const ProcessResult r =
      RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-i", file.u8string(), "-vf",
                  "select=eq(n\\," + std::to_string(index) + ")", "-vsync", "0", "-frames:v", "1",
                  "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Raw video carries no header, so its length is what shows whether one picture of the expected
  // size came out: 320x240 needs 230400 bytes. On a mismatch the picture stays empty.
  const size_t expected = static_cast<size_t>(width) * height * 3;
  EXPECT_EQ(r.out.size(), expected) << file << ": picture " << index;
  DecodedPicture picture;
  if (r.out.size() == expected) {
    picture.width = width;
    picture.height = height;
    picture.rgb = r.out;
  }
  return picture;
}

}  // namespace testsupport
