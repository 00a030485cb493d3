// The frames and parameter sets in the form an MP4 file holds them: each NAL unit behind
// its length, and the decoder configuration record as FFmpeg itself writes it from the
// same stream, for every profile the recorder or a re-encoding tool may give.

#include "export/AvcSample.h"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "common/H264.h"
#include "tests/support/Files.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using namespace testsupport;

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<uint8_t>;

// The low five bits are the NAL unit type, the two bits above them nal_ref_idc: 0x67 is 0 11
// 00111, so type 7 with nal_ref_idc 3. The others give types 8, 5 and 1.
constexpr uint8_t kSps = 0x67, kPps = 0x68, kIdr = 0x65, kSlice = 0x41;

TEST(LengthPrefixedUnits, EveryUnitBehindItsLength) {
  struct Case {
    const char* what;
    Bytes annexB;
    Bytes expected;
  };
  // A NAL unit cannot end in a zero byte, so zeros before a start code or at the end of the data
  // are padding and count in no length. The 3 in 0, 0, 3, 1 is part of the stored unit and does
  // count: one header byte plus four makes 5.
  const Case cases[] = {
      {"four-byte and three-byte start codes", Bytes{0, 0, 0, 1, kSps, 0x42, 0, 0, 1, kIdr, 0x88},
       Bytes{0, 0, 0, 2, kSps, 0x42, 0, 0, 0, 2, kIdr, 0x88}},
      {"zeros in front of a start code belong to no unit",
       Bytes{0, 0, 1, kSlice, 0x9A, 0, 0, 0, 0, 0, 1, kSlice, 0x9B, 0, 0},
       Bytes{0, 0, 0, 2, kSlice, 0x9A, 0, 0, 0, 2, kSlice, 0x9B}},
      {"empty units and bytes before the first start code are left out",
       Bytes{7, 7, 0, 0, 0, 1, 0, 0, 0, 1, kIdr, 0x88, 0, 0, 1}, Bytes{0, 0, 0, 2, kIdr, 0x88}},
      {"emulation prevention stays as it is", Bytes{0, 0, 1, kSlice, 0, 0, 3, 1},
       Bytes{0, 0, 0, 5, kSlice, 0, 0, 3, 1}},
      {"no start code", Bytes{kSlice, 0x9A}, Bytes{}},
  };
  for (const Case& c : cases) {
    Bytes out{0xAB};  // appended to what is there
    AppendLengthPrefixed(c.annexB.data(), c.annexB.size(), out);
    Bytes expected{0xAB};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(out, expected) << c.what;
  }
}

TEST(LengthPrefixedUnits, AUnitOfMegabytesKeepsEveryByte) {
  Bytes annexB{0, 0, 0, 1, kIdr};
  // The values run from 1 to 255 and are never zero, so no start code can arise inside the payload
  // and split the unit.
  for (int i = 0; i < 3 << 20; ++i) annexB.push_back(static_cast<uint8_t>(i * 7 % 255 + 1));
  Bytes out;
  AppendLengthPrefixed(annexB.data(), annexB.size(), out);
  // A four-byte start code gives way to a four-byte length, so the size stays the same.
  ASSERT_EQ(out.size(), annexB.size());
  // One header byte and 3 << 20 payload bytes make 0x300001, stored big-endian as 00 30 00 01. A
  // length cut to 16 bits would show here.
  const size_t length = annexB.size() - 4;
  EXPECT_EQ(out[0], static_cast<uint8_t>(length >> 24));
  EXPECT_EQ(out[1], static_cast<uint8_t>(length >> 16));
  EXPECT_EQ(out[2], static_cast<uint8_t>(length >> 8));
  EXPECT_EQ(out[3], static_cast<uint8_t>(length));
  EXPECT_TRUE(std::equal(out.begin() + 4, out.end(), annexB.begin() + 4));
}

// The avcC payload FFmpeg's own MP4 muxer writes for `stream`, as its demuxer gives it.
Bytes FfmpegRecord(const fs::path& stream, const fs::path& mp4) {
  const ProcessResult muxed = RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-f", "h264", "-i",
                                          stream.u8string(), "-c", "copy", mp4.u8string()});
  // ASSERT_EQ needs a function returning void, so a failed mux is only recorded here and the
  // function goes on.
  EXPECT_EQ(muxed.exitCode, 0) << muxed.AllOutput();
  AVFormatContext* format = nullptr;
  Bytes record;
  if (avformat_open_input(&format, mp4.u8string().c_str(), nullptr, nullptr) < 0) return record;
  if (format->nb_streams > 0) {
    const AVCodecParameters* par = format->streams[0]->codecpar;
    // The extradata belongs to the format context, so it is copied before the context is closed.
    record.assign(par->extradata, par->extradata + par->extradata_size);
  }
  avformat_close_input(&format);
  return record;
}

TEST(AvcConfiguration, AsFfmpegWritesItForEveryProfile) {
  struct Case {
    const char* what;
    std::vector<std::string> x264;
  };
  const Case cases[] = {
      {"Constrained Baseline", {"-profile:v", "baseline", "-pix_fmt", "yuv420p"}},
      {"Main", {"-profile:v", "main", "-pix_fmt", "yuv420p"}},
      {"High", {"-profile:v", "high", "-pix_fmt", "yuv420p"}},
      {"High 4:2:2, 10 bits", {"-profile:v", "high422", "-pix_fmt", "yuv422p10le"}},
      {"High 4:4:4 lossless", {"-pix_fmt", "yuv444p", "-qp", "0"}},
  };
  TempDir dir;
  int n = 0;
  for (const Case& c : cases) {
    const fs::path stream = dir.Path() / ("s" + std::to_string(n) + ".h264");
    // The number goes up only here, after both names have used it. Each case gets new files, as
    // ffmpeg with -nostdin and no -y will not overwrite one.
    const fs::path mp4 = dir.Path() / ("s" + std::to_string(n++) + ".mp4");
    std::vector<std::string> encode{
        "ffmpeg", "-nostdin", "-v",       "error",
        "-f",     "lavfi",    "-i",       "testsrc2=size=64x48:rate=5:duration=1",
        "-c:v",   "libx264",  "-threads", "1"};
    // ffmpeg applies options to the next file named, so these must stand after the input and
    // before the output path.
    encode.insert(encode.end(), c.x264.begin(), c.x264.end());
    encode.insert(encode.end(), {"-f", "h264", stream.u8string()});
    const ProcessResult encoded = RunProcess(encode);
    ASSERT_EQ(encoded.exitCode, 0) << c.what << ": " << encoded.AllOutput();
    const Bytes bytes = ReadBytes(stream);
    const Bytes record = AvcConfigurationRecord(h264::ParameterSets(bytes.data(), bytes.size()));
    // FfmpegRecord returns an empty record when it cannot open the file; without this check two
    // empty records would compare equal.
    ASSERT_FALSE(record.empty()) << c.what;
    EXPECT_EQ(record, FfmpegRecord(stream, mp4)) << c.what;
  }
}

TEST(AvcConfiguration, NoneWithoutBothSetsOrAReadableSps) {
  struct Case {
    const char* what;
    Bytes sets;
  };
  // In the last case 00101 is a well-formed Exp-Golomb code, 5 - 1 = 4, but chroma_format_idc may
  // only be 0 to 3.
  const Case cases[] = {
      {"nothing", Bytes{}},
      {"an SPS alone", Bytes{0, 0, 0, 1, kSps, 0x42, 0, 0x28, 0xAC}},
      {"a PPS alone", Bytes{0, 0, 0, 1, kPps, 0xCE, 0x3C, 0x80}},
      {"a High SPS cut short",
       Bytes{0, 0, 0, 1, kSps, 0x64, 0, 0x28, 0xAC, 0, 0, 0, 1, kPps, 0xEE}},
      {"a High SPS with chroma format 4",
       // profile 100, level 40, sps id 0 ("1"), chroma_format_idc 4 ("00101")
       Bytes{0, 0, 0, 1, kSps, 0x64, 0, 0x28, 0x94, 0x80, 0, 0, 0, 1, kPps, 0xEE}},
  };
  for (const Case& c : cases) {
    // An empty result means no record could be built. The last two cases hold both sets, so there
    // the SPS itself must cause it.
    EXPECT_TRUE(AvcConfigurationRecord(c.sets).empty()) << c.what;
  }
}

}  // namespace
