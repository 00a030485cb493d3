#pragma once
// FFmpeg's side of one MP4 file that Mp4Writer writes: the mov muxer writing through
// our own I/O, the AAC encoder on its thread and the samples held for the header, and
// the access units of a stream that reorders its pictures, held until their display
// order is known. Only the MP4 writer includes this.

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
#include "device/RuvApi.h"
#include "export/AvError.h"
#include "export/Mp4AudioEncoder.h"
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
  AVPacket* packet = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  bool headerWritten = false;
  Mp4AudioEncoder audio;  // opened with the header
  // Samples waiting for the header, at most a minute of them.
  std::vector<float> pendingSamples;
  size_t pendingStart = 0;
  bool oddByteHeld = false;
  uint8_t oddByte = 0;
  // A stream that may show its pictures out of decode order: its access units wait
  // for the group they belong to, and their picture order counts give the display order.
  bool reorders = false;
  h264::PictureOrder order;
  std::vector<HeldFrame> held;
  std::vector<uint8_t> sample;  // the unit being written, in the file's form (AvcSample.h)
  int64_t reorderDelay = -1;    // frame ticks from decode to display, fixed by the first group

  explicit Mp4Muxer(VFileSystem& file) : io(file) {}

  ~Mp4Muxer() {
    av_packet_free(&packet);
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
    if (!attached || packet == nullptr) return Translate("out of memory");
    return std::string();
  }

  // The video stream, then the audio stream.
  std::string AddStreams() {
    videoStream = avformat_new_stream(format, nullptr);
    audioStream = avformat_new_stream(format, nullptr);
    if (videoStream == nullptr || audioStream == nullptr) return Translate("out of memory");
    return std::string();
  }

  // The H.264 track as given, described by the decoder configuration record made from
  // the first unit's parameter sets.
  std::string DescribeVideo(const Mp4VideoFormat& video, const std::vector<uint8_t>& record) {
    AVCodecParameters* par = videoStream->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_H264;
    par->width = video.width;
    par->height = video.height;
    par->extradata =
        static_cast<uint8_t*>(av_mallocz(record.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (par->extradata == nullptr) return Translate("out of memory");
    std::memcpy(par->extradata, record.data(), record.size());
    par->extradata_size = static_cast<int>(record.size());
    videoStream->time_base = AVRational{1, video.framesPerSecond};
    videoStream->avg_frame_rate = AVRational{video.framesPerSecond, 1};
    return std::string();
  }

  // 8 kHz mono AAC, encoded on a thread of its own.
  std::string OpenAudioEncoder() {
    const bool globalHeader = (format->oformat->flags & AVFMT_GLOBALHEADER) != 0;
    const std::string failure =
        audio.Open(ruv::kAudioSampleRate, kAudioBitRate, globalHeader, audioStream->codecpar);
    if (failure.empty()) audioStream->time_base = audio.TimeBase();
    return failure;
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
};
