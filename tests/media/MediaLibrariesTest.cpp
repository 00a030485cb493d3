// FFmpeg's libraries and OpenH264 as the builds link them (Debian's on Linux, the static
// minimal build on Windows): a picture of a known colour encoded by OpenH264 and a tone
// encoded to AAC are muxed into MP4 with the index first, then read back and decoded in
// this process and by the ffmpeg tools.

#include <gtest/gtest.h>

#include <wels/codec_api.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Both sides are multiples of 16 (10 by 8 H.264 macroblocks), so the picture needs no cropping,
// and even, as the half-size chroma planes require.
constexpr int kWidth = 160;
constexpr int kHeight = 128;
constexpr int kFrames = 10;
// kFrames / kFps is one second, the same length as the samples Tone() makes, so neither stream
// outlasts the other by much.
constexpr int kFps = 10;
constexpr int kAudioRate = 8000;
// A saturated red in BT.601 limited range.
constexpr uint8_t kY = 81, kU = 90, kV = 240;
constexpr double kPi = 3.14159265358979323846;

// For the output context. This frees only the context, not the file behind `pb`, which WriteMp4
// closes itself.
struct FormatFree {
  void operator()(AVFormatContext* c) const { avformat_free_context(c); }
};
// For a context from avformat_open_input: closes the file as well as freeing the context. The call
// wants the pointer's address and nulls it, which here touches just the local copy.
struct InputClose {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwrFree {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
struct SwsFree {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
// The encoder has to be uninitialized before it is destroyed, so the two calls keep this order.
struct EncoderFree {
  void operator()(ISVCEncoder* e) const {
    e->Uninitialize();
    WelsDestroySVCEncoder(e);
  }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;

// One encoded picture: an Annex B access unit.
struct AccessUnit {
  // The NAL units of all layers, joined in the order the encoder gave them, start codes included.
  std::vector<uint8_t> bytes;
  // True for an IDR picture, where decoding can begin; WriteMp4 turns it into the packet's key
  // flag.
  bool key = false;
};

// kFrames pictures of one colour through OpenH264, the encoder of the combined picture.
std::vector<AccessUnit> EncodeRedPictures() {
  ISVCEncoder* raw = nullptr;
  // EXPECT rather than ASSERT, because ASSERT can only return from a void function; the null check
  // below does the stopping.
  EXPECT_EQ(WelsCreateSVCEncoder(&raw), 0);
  if (raw == nullptr) return {};
  std::unique_ptr<ISVCEncoder, EncoderFree> encoder(raw);
  SEncParamBase param;
  std::memset(&param, 0, sizeof param);
  param.iUsageType = CAMERA_VIDEO_REAL_TIME;  // 2.3.1 refuses the non-real-time kind
  param.iPicWidth = kWidth;
  param.iPicHeight = kHeight;
  param.iTargetBitrate = 500000;
  param.iRCMode = RC_QUALITY_MODE;
  param.fMaxFrameRate = kFps;
  int traceLevel = WELS_LOG_ERROR;
  encoder->SetOption(ENCODER_OPTION_TRACE_LEVEL, &traceLevel);
  EXPECT_EQ(encoder->Initialize(&param), 0);

  // I420 halves the chroma both ways: 160x128 gives 20480 luma bytes and 80x64 = 5120 bytes for
  // each of U and V.
  std::vector<uint8_t> y(kWidth * kHeight, kY), u(kWidth * kHeight / 4, kU),
      v(kWidth * kHeight / 4, kV);
  SSourcePicture picture;
  std::memset(&picture, 0, sizeof picture);
  picture.iColorFormat = videoFormatI420;
  picture.iPicWidth = kWidth;
  picture.iPicHeight = kHeight;
  picture.iStride[0] = kWidth;
  picture.iStride[1] = picture.iStride[2] = kWidth / 2;
  picture.pData[0] = y.data();
  picture.pData[1] = u.data();
  picture.pData[2] = v.data();

  std::vector<AccessUnit> units;
  for (int i = 0; i < kFrames; ++i) {
    // Milliseconds: picture 3 at 10 pictures a second is stamped 300.
    picture.uiTimeStamp = i * 1000 / kFps;
    SFrameBSInfo info;
    std::memset(&info, 0, sizeof info);
    EXPECT_EQ(encoder->EncodeFrame(&picture, &info), cmResultSuccess);
    // A skipped picture has no bytes and adds no unit, so the list can come out shorter than
    // kFrames; WriteMp4 checks the count before it indexes by picture number.
    if (info.eFrameType == videoFrameTypeSkip || info.eFrameType == videoFrameTypeInvalid) continue;
    AccessUnit unit;
    unit.key = info.eFrameType == videoFrameTypeIDR;
    for (int l = 0; l < info.iLayerNum; ++l) {
      const SLayerBSInfo& layer = info.sLayerInfo[l];
      size_t size = 0;
      // A layer's NAL units lie back to back in pBsBuf, so the sum of their lengths is the number
      // of bytes to copy.
      for (int n = 0; n < layer.iNalCount; ++n) size += layer.pNalLengthInByte[n];
      unit.bytes.insert(unit.bytes.end(), layer.pBsBuf, layer.pBsBuf + size);
    }
    units.push_back(std::move(unit));
  }
  return units;
}

// One second of a 440 Hz tone, 16-bit mono: what the recorder's audio blocks hold.
std::vector<int16_t> Tone() {
  // A full second is kAudioRate samples. The peak of 8000 is about a quarter of the 16-bit range,
  // so the cast cannot overflow.
  std::vector<int16_t> samples(kAudioRate);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(8000 * std::sin(2 * kPi * 440 * i / kAudioRate));
  return samples;
}

// Sends `frame` (nullptr: the end) to `codec` and writes what comes out into `stream`.
void EncodeAndWrite(AVCodecContext* codec, const AVFrame* frame, AVFormatContext* format,
                    AVStream* stream) {
  // The loop below takes out every packet that is ready, so the encoder has room again when the
  // next frame is sent.
  ASSERT_EQ(avcodec_send_frame(codec, frame), 0);
  PacketPtr packet(av_packet_alloc());
  while (avcodec_receive_packet(codec, packet.get()) == 0) {
    // The encoder counts in samples (1/8000 s), while the muxer may have picked another time base
    // for the stream when the header was written.
    av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    // The muxer takes over the packet's data and leaves the packet blank, so the same one can
    // receive the next output.
    ASSERT_EQ(av_interleaved_write_frame(format, packet.get()), 0);
  }
}

// The MP4 file: OpenH264's pictures copied, the tone converted to planar float by
// swresample and encoded to AAC, `moov` moved to the front.
void WriteMp4(const fs::path& file) {
  const std::vector<AccessUnit> units = EncodeRedPictures();
  ASSERT_EQ(units.size(), static_cast<size_t>(kFrames));
  ASSERT_TRUE(units.front().key);

  AVFormatContext* rawFormat = nullptr;
  ASSERT_GE(avformat_alloc_output_context2(&rawFormat, nullptr, "mp4", file.u8string().c_str()), 0);
  std::unique_ptr<AVFormatContext, FormatFree> format(rawFormat);

  AVStream* video = avformat_new_stream(format.get(), nullptr);
  video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  video->codecpar->codec_id = AV_CODEC_ID_H264;
  video->codecpar->width = kWidth;
  video->codecpar->height = kHeight;
  // Only a wish: avformat_write_header may replace it, which is why the packets are rescaled to
  // video->time_base further down.
  video->time_base = AVRational{1, kFps};

  const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
  ASSERT_NE(aac, nullptr);
  std::unique_ptr<AVCodecContext, CodecFree> encoder(avcodec_alloc_context3(aac));
  encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
  encoder->sample_rate = kAudioRate;
  av_channel_layout_default(&encoder->ch_layout, 1);
  encoder->bit_rate = 32000;
  encoder->time_base = AVRational{1, kAudioRate};
  // Puts the AAC configuration into the codec's extradata instead of the packets, as MP4 needs. It
  // must be set before avcodec_open2, and the parameters copied to the stream after it, or the
  // stream would lack the configuration.
  encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  ASSERT_EQ(avcodec_open2(encoder.get(), aac, nullptr), 0);
  AVStream* audio = avformat_new_stream(format.get(), nullptr);
  ASSERT_EQ(avcodec_parameters_from_context(audio->codecpar, encoder.get()), 0);
  audio->time_base = encoder->time_base;

  ASSERT_GE(avio_open(&format->pb, file.u8string().c_str(), AVIO_FLAG_WRITE), 0);
  AVDictionary* options = nullptr;
  // The index is complete only at the end, so the muxer moves it in front of the data while
  // av_write_trailer runs.
  av_dict_set(&options, "movflags", "+faststart", 0);
  const int header = avformat_write_header(format.get(), &options);
  // The header call leaves the options it did not use in the dictionary; it is freed before the
  // check so that a failure does not leak it.
  av_dict_free(&options);
  ASSERT_GE(header, 0);

  // All the video goes in before any audio. That works because av_interleaved_write_frame holds
  // packets back and orders them by time across the streams. No extradata was set for the video,
  // so the H.264 parameter sets reach the muxer inside the pictures' own bytes.
  for (int i = 0; i < kFrames; ++i) {
    PacketPtr packet(av_packet_alloc());
    ASSERT_EQ(av_new_packet(packet.get(), static_cast<int>(units[i].bytes.size())), 0);
    std::memcpy(packet->data, units[i].bytes.data(), units[i].bytes.size());
    // Pictures are shown in the order they were encoded, so both times are equal: picture 3 has
    // time 3, in units of 1/kFps.
    packet->pts = packet->dts = i;
    packet->duration = 1;
    if (units[i].key) packet->flags |= AV_PKT_FLAG_KEY;
    av_packet_rescale_ts(packet.get(), AVRational{1, kFps}, video->time_base);
    packet->stream_index = video->index;
    ASSERT_EQ(av_interleaved_write_frame(format.get(), packet.get()), 0);
  }

  SwrContext* rawSwr = nullptr;
  // Output layout, format and rate come first, then the input's. The rates are equal, so only the
  // sample format changes and each call gives back as many samples as it took.
  ASSERT_EQ(swr_alloc_set_opts2(&rawSwr, &encoder->ch_layout, AV_SAMPLE_FMT_FLTP, kAudioRate,
                                &encoder->ch_layout, AV_SAMPLE_FMT_S16, kAudioRate, 0, nullptr),
            0);
  std::unique_ptr<SwrContext, SwrFree> swr(rawSwr);
  ASSERT_EQ(swr_init(swr.get()), 0);
  const std::vector<int16_t> tone = Tone();
  for (size_t done = 0; done < tone.size();) {
    // Only the last frame may be shorter than frame_size: at 1024 samples a frame, 8000 samples
    // make seven full frames and one of 832.
    const int count = static_cast<int>(std::min<size_t>(encoder->frame_size, tone.size() - done));
    FramePtr frame(av_frame_alloc());
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->nb_samples = count;
    frame->sample_rate = kAudioRate;
    ASSERT_EQ(av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout), 0);
    // The buffer's size follows from the format, sample count and channel layout, so all three are
    // set before this call.
    ASSERT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    const uint8_t* in = reinterpret_cast<const uint8_t*>(tone.data() + done);
    ASSERT_EQ(swr_convert(swr.get(), frame->data, count, &in, count), count);
    frame->pts = static_cast<int64_t>(done);
    EncodeAndWrite(encoder.get(), frame.get(), format.get(), audio);
    done += count;
  }
  // The encoder holds some audio back; the null frame makes it give up the rest, which has to be
  // written before the trailer.
  EncodeAndWrite(encoder.get(), nullptr, format.get(), audio);
  ASSERT_EQ(av_write_trailer(format.get()), 0);
  ASSERT_EQ(avio_closep(&format->pb), 0);
}

// The top-level boxes of an MP4 file, in order.
std::vector<std::string> TopLevelBoxes(const std::vector<uint8_t>& file) {
  std::vector<std::string> boxes;
  // Each box starts with a 4-byte big-endian size, which counts the header too, and a 4-byte name.
  // Fewer than 8 bytes left cannot hold a header and end the walk.
  for (size_t at = 0; at + 8 <= file.size();) {
    uint64_t size =
        (uint64_t{file[at]} << 24) | (file[at + 1] << 16) | (file[at + 2] << 8) | file[at + 3];
    boxes.emplace_back(reinterpret_cast<const char*>(&file[at + 4]), 4);
    // A size of 1 means that the real size is the 64-bit number after the name.
    if (size == 1 && at + 16 <= file.size()) {
      size = 0;
      for (int i = 0; i < 8; ++i) size = (size << 8) | file[at + 8 + i];
    }
    // A size of 0 (the box runs to the end of the file) or any other below 8 would stall the walk
    // or land inside the header. The box's name is already in the list.
    if (size < 8) break;
    at += size;
  }
  return boxes;
}

// The first video picture of `file` decoded and turned into RGB by swscale.
std::vector<uint8_t> FirstPictureRgb(const fs::path& file) {
  AVFormatContext* rawInput = nullptr;
  if (avformat_open_input(&rawInput, file.u8string().c_str(), nullptr, nullptr) != 0) {
    ADD_FAILURE() << "libavformat cannot open " << file.u8string();
    return {};
  }
  std::unique_ptr<AVFormatContext, InputClose> input(rawInput);
  EXPECT_GE(avformat_find_stream_info(input.get(), nullptr), 0);
  const AVCodec* h264 = nullptr;
  const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &h264, 0);
  if (index < 0 || h264 == nullptr) {
    ADD_FAILURE() << "no video stream with a decoder";
    return {};
  }
  std::unique_ptr<AVCodecContext, CodecFree> decoder(avcodec_alloc_context3(h264));
  EXPECT_EQ(avcodec_parameters_to_context(decoder.get(), input->streams[index]->codecpar), 0);
  EXPECT_EQ(avcodec_open2(decoder.get(), h264, nullptr), 0);

  PacketPtr packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  bool decoded = false;
  while (!decoded && av_read_frame(input.get(), packet.get()) == 0) {
    // Packets of the audio stream are passed over. A packet that yields no picture yet is no
    // error; the loop just reads on.
    if (packet->stream_index == index && avcodec_send_packet(decoder.get(), packet.get()) == 0)
      decoded = avcodec_receive_frame(decoder.get(), frame.get()) == 0;
    // Each av_read_frame fills the packet with a new reference, so the old one is released whether
    // or not it was decoded.
    av_packet_unref(packet.get());
  }
  if (!decoded) {  // a decoder with delay gives its first picture at the end
    // The null packet tells the decoder that no more input follows, so it releases pictures it was
    // holding.
    avcodec_send_packet(decoder.get(), nullptr);
    decoded = avcodec_receive_frame(decoder.get(), frame.get()) == 0;
  }
  if (!decoded) {
    ADD_FAILURE() << "no picture decoded";
    return {};
  }
  // Source and target have the same size, so only the pixel format is converted.
  std::unique_ptr<SwsContext, SwsFree> scaler(sws_getContext(
      frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
      frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr));
  std::vector<uint8_t> rgb(static_cast<size_t>(frame->width) * frame->height * 3);
  uint8_t* planes[4] = {rgb.data(), nullptr, nullptr, nullptr};
  // Rows are packed without padding, 160 * 3 = 480 bytes each, so callers can find a pixel at
  // index * 3.
  int strides[4] = {frame->width * 3, 0, 0, 0};
  EXPECT_EQ(
      sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides),
      frame->height);
  return rgb;
}

// The tests share one file, written once for the suite and only read by them.
class MediaLibrariesTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    av_log_set_level(AV_LOG_ERROR);
    s_dir = new testsupport::TempDir();
    s_file = new fs::path(*s_dir / "red-tone.mp4");
    WriteMp4(*s_file);
  }
  static void TearDownTestSuite() {
    delete s_file;
    delete s_dir;
  }
  // An ASSERT that fails in WriteMp4 returns from that function alone, so each test checks for the
  // file before using it.
  void SetUp() override { ASSERT_TRUE(fs::exists(*s_file)) << "the MP4 file was not written"; }

  static testsupport::TempDir* s_dir;
  static fs::path* s_file;
};
testsupport::TempDir* MediaLibrariesTest::s_dir = nullptr;
fs::path* MediaLibrariesTest::s_file = nullptr;

TEST_F(MediaLibrariesTest, IndexComesBeforeTheData) {
  const std::vector<std::string> boxes = TopLevelBoxes(testsupport::ReadBytes(*s_file));
  const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
  const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
  ASSERT_NE(moov, boxes.end());
  ASSERT_NE(mdat, boxes.end());
  EXPECT_LT(moov, mdat);
}

TEST_F(MediaLibrariesTest, FfprobeSeesH264AndAacAndFfmpegDecodesBoth) {
  const std::vector<testsupport::ProbedStream> streams = testsupport::Probe(*s_file);
  // Stops before the indexing below. Streams keep the order in which WriteMp4 added them: video 0,
  // audio 1.
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0].codecName, "h264");
  EXPECT_EQ(streams[0].width, kWidth);
  EXPECT_EQ(streams[0].height, kHeight);
  EXPECT_EQ(streams[0].packets, kFrames);
  EXPECT_EQ(streams[1].codecName, "aac");
  EXPECT_EQ(streams[1].sampleRate, kAudioRate);
  EXPECT_EQ(streams[1].channels, 1);
  EXPECT_EQ(testsupport::DecodeErrors(*s_file), "");
  EXPECT_EQ(testsupport::DecodedVideoFrames(*s_file), kFrames);
}

TEST_F(MediaLibrariesTest, PictureDecodesToTheEncodedColour) {
  const std::vector<uint8_t> rgb = FirstPictureRgb(*s_file);
  // FirstPictureRgb returns an empty vector when it fails; stopping here keeps the indexing below
  // in range.
  ASSERT_EQ(rgb.size(), static_cast<size_t>(kWidth * kHeight * 3));
  // The centre and a corner: a wrong plane order or size would change either.
  for (size_t pixel : {static_cast<size_t>(kHeight / 2 * kWidth + kWidth / 2), size_t{0}}) {
    SCOPED_TRACE("pixel " + std::to_string(pixel));
    // By BT.601, red is 1.164 * (81 - 16) + 1.596 * (240 - 128), about 254, while green and blue
    // come out just below 0 and are clipped. The margin of 12 leaves room for lossy coding and
    // rounding.
    EXPECT_NEAR(rgb[pixel * 3 + 0], 255, 12);
    EXPECT_NEAR(rgb[pixel * 3 + 1], 0, 12);
    EXPECT_NEAR(rgb[pixel * 3 + 2], 0, 12);
  }
}

#ifdef _WIN32
// The Windows programs link FFmpeg statically: only an LGPL build may be in them.
TEST(MediaLibrariesLicence, WindowsBuildLinksNoGplCode) {
  // Each library reports the licence of its own build, so all five are asked; a build configured
  // with GPL parts returns a different string.
  for (const char* licence : {avformat_license(), avcodec_license(), avutil_license(),
                              swscale_license(), swresample_license()}) {
    EXPECT_STREQ(licence, "LGPL version 2.1 or later");
  }
}
#endif

}  // namespace
