#pragma once
// FFmpeg's side of one MP4 file that CMp4Writer writes: the mov muxer writing through
// our own I/O, the AAC encoder and its pending samples, and the access units of a stream
// that reorders its pictures, held until their display order is known. Only the MP4
// writer includes this.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "common/H264.h"
#include "export/AvError.h"
#include "export/Mp4FileIo.h"
#include "export/Mp4Writer.h"
#include "i18n/Translate.h"

constexpr int64_t kAudioBitRate = 32000;  // ample for 8 kHz speech and road noise

// Access units of a stream that reorders its pictures held until the next IDR picture,
// at most this many: a stream that never starts again is shown in order group by group.
constexpr size_t kMaxHeldFrames = 600;

// An access unit held until its place in display order is known.
struct HeldFrame {
  std::vector<uint8_t> data;
  int64_t frameIndex = 0;
  bool keyFrame = false;
  int64_t pictureOrder = 0;
};

// FFmpeg's side of the open file. Its steps return what went wrong, empty when they
// went well.
struct Mp4Muxer {
  Mp4FileIo io;
  AVFormatContext* format = nullptr;
  AVCodecContext* encoder = nullptr;
  const AVCodec* aac = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  bool headerWritten = false;
  // Samples waiting for a whole encoder frame, or for the header.
  std::vector<float> pendingSamples;
  size_t pendingStart = 0;
  int64_t samplesEncoded = 0;
  bool oddByteHeld = false;
  uint8_t oddByte = 0;
  // A stream that may show its pictures out of decode order: its access units wait
  // for the group they belong to, and their picture order counts give the display order.
  bool reorders = false;
  h264::PictureOrder order;
  std::vector<HeldFrame> held;
  int64_t reorderDelay = -1;  // frame ticks from decode to display, fixed by the first group

  explicit Mp4Muxer(VFileSystem& file) : io(file) {}

  ~Mp4Muxer() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    if (format != nullptr) {
      format->pb = nullptr;
      avformat_free_context(format);
    }
  }

  size_t PendingCount() const { return pendingSamples.size() - pendingStart; }

  // The MP4 container writing through the file, with a packet and a frame to fill.
  std::string OpenContainer() {
    const int status = avformat_alloc_output_context2(&format, nullptr, "mp4", nullptr);
    if (status < 0 || format == nullptr) {
      return Format(Translate("the MP4 muxer is not available: %s"), AvErrorText(status).c_str());
    }
    const bool attached = io.Attach(format);
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (!attached || packet == nullptr || frame == nullptr) return Translate("out of memory");
    return std::string();
  }

  // The video stream, then the audio stream, and the AAC encoder for the latter.
  std::string AddStreams() {
    videoStream = avformat_new_stream(format, nullptr);
    audioStream = avformat_new_stream(format, nullptr);
    aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    encoder = aac != nullptr ? avcodec_alloc_context3(aac) : nullptr;
    if (videoStream == nullptr || audioStream == nullptr || encoder == nullptr) {
      return aac == nullptr ? Translate("the AAC encoder is not available")
                            : Translate("out of memory");
    }
    return std::string();
  }

  // The H.264 track as given, described by the first unit's parameter sets.
  std::string DescribeVideo(const Mp4VideoFormat& video,
                            const std::vector<uint8_t>& parameterSets) {
    AVCodecParameters* par = videoStream->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_H264;
    par->width = video.width;
    par->height = video.height;
    par->extradata =
        static_cast<uint8_t*>(av_mallocz(parameterSets.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (par->extradata == nullptr) return Translate("out of memory");
    std::memcpy(par->extradata, parameterSets.data(), parameterSets.size());
    par->extradata_size = static_cast<int>(parameterSets.size());
    videoStream->time_base = AVRational{1, video.framesPerSecond};
    videoStream->avg_frame_rate = AVRational{video.framesPerSecond, 1};
    return std::string();
  }

  // 8 kHz mono AAC.
  std::string OpenAudioEncoder() {
    AVCodecContext* enc = encoder;
    enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
    enc->sample_rate = CMp4Writer::kAudioSampleRate;
    av_channel_layout_default(&enc->ch_layout, 1);
    enc->bit_rate = kAudioBitRate;
    enc->time_base = AVRational{1, CMp4Writer::kAudioSampleRate};
    if ((format->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
      enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    int status = avcodec_open2(enc, aac, nullptr);
    if (status >= 0) status = avcodec_parameters_from_context(audioStream->codecpar, enc);
    if (status < 0) {
      return Format(Translate("cannot start the AAC encoder: %s"), AvErrorText(status).c_str());
    }
    audioStream->time_base = enc->time_base;
    return std::string();
  }

  // The header, followed by `reserve` bytes of room for the index; without room, the
  // moov atom is moved to the front when the file is finished.
  std::string WriteHeader(int64_t reserve) {
    AVDictionary* options = nullptr;
    if (reserve > 0) {
      av_dict_set_int(&options, "moov_size", reserve, 0);
    } else {
      av_dict_set(&options, "movflags", "+faststart", 0);
    }
    const int status = avformat_write_header(format, &options);
    av_dict_free(&options);
    if (status < 0) {
      return Format(Translate("cannot write the MP4 header: %s"), AvErrorText(status).c_str());
    }
    headerWritten = true;
    return std::string();
  }

  // The next `count` pending samples to the encoder as one frame.
  std::string SendAudioFrame(size_t count) {
    av_frame_unref(frame);
    frame->format = encoder->sample_fmt;
    frame->sample_rate = encoder->sample_rate;
    frame->nb_samples = static_cast<int>(count);
    int status = av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
    if (status >= 0) status = av_frame_get_buffer(frame, 0);
    if (status < 0) return Translate("out of memory");
    std::memcpy(frame->data[0], pendingSamples.data() + pendingStart, count * sizeof(float));
    frame->pts = samplesEncoded;
    samplesEncoded += static_cast<int64_t>(count);
    pendingStart += count;
    status = avcodec_send_frame(encoder, frame);
    if (status < 0) {
      return Format(Translate("cannot encode the audio: %s"), AvErrorText(status).c_str());
    }
    return std::string();
  }

  // The samples used up leave the buffer now and then, so it never grows.
  void DropEncodedSamples() {
    if (pendingStart == 0 || pendingStart * 2 < pendingSamples.size()) return;
    pendingSamples.erase(pendingSamples.begin(),
                         pendingSamples.begin() + static_cast<std::ptrdiff_t>(pendingStart));
    pendingStart = 0;
  }
};
