#include "export/Mp4Writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include "common/H264.h"
#include "export/AvError.h"
#include "export/Mp4FileIo.h"
#include "i18n/Translate.h"
#include "platform/LocalTime.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kAudioBitRate = 32000;  // ample for 8 kHz speech and road noise
// PCM held while the header waits for the first access unit: one minute. More than
// that is dropped rather than held without bound.
constexpr size_t kMaxHeldSamples = 60 * CMp4Writer::kAudioSampleRate;

// "2026-12-15T09:15:00.000000Z", the form of FFmpeg's creation_time tag.
std::string Iso8601Utc(int64_t utcSeconds) {
  const std::tm utc = ToUtcTime(static_cast<std::time_t>(utcSeconds));
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.000000Z", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

// The most bytes the index of a file can take, every table at its largest (a chunk per
// sample, 64-bit chunk offsets, no two entries merged): per video frame its size, time,
// composition offset, sync, dependency and chunk entries; per AAC frame the same but
// the sync and dependency ones; and the boxes every file has, the parameter sets among
// them.
constexpr int64_t kIndexBytesPerVideoFrame = 48;
constexpr int64_t kIndexBytesPerAudioFrame = 40;
constexpr int64_t kIndexFixedBytes = 16 * 1024;
constexpr int64_t kAacFrameSamples = 1024;
constexpr int64_t kFreeBoxHeaderBytes = 8;
// Room beyond this is not reserved (a card listing an absurd length); such a file gets
// the second pass if it really is that long.
constexpr int64_t kMaxIndexReserve = int64_t{32} << 20;

int64_t IndexBound(int64_t videoFrames, int64_t audioFrames, size_t parameterSetBytes) {
  return kIndexFixedBytes + static_cast<int64_t>(parameterSetBytes) +
         videoFrames * kIndexBytesPerVideoFrame + audioFrames * kIndexBytesPerAudioFrame;
}

// The room reserved for the index of a file expected to hold `frameBound` frames at
// `fps`, with its audio: the index bound for an eighth more frames and two seconds
// over, and the header of the `free` box that fills what the index leaves. 0 when
// nothing is known or the room would be beyond reason.
int64_t IndexReserveFor(int64_t frameBound, int32_t fps, size_t parameterSetBytes) {
  if (frameBound <= 0 || fps <= 0 || frameBound > kMaxIndexReserve) return 0;
  const int64_t frames = frameBound + frameBound / 8 + 2 * int64_t{fps};
  const int64_t audioFrames =
      frames * CMp4Writer::kAudioSampleRate / (int64_t{fps} * kAacFrameSamples) + 8;
  const int64_t reserve = IndexBound(frames, audioFrames, parameterSetBytes) + kFreeBoxHeaderBytes;
  return reserve <= kMaxIndexReserve ? reserve : 0;
}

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

}  // namespace

// FFmpeg's side of the open file. Its steps return what went wrong, empty when they
// went well.
struct CMp4Writer::Muxer {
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

  explicit Muxer(VFileSystem& file) : io(file) {}

  ~Muxer() {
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
    enc->sample_rate = kAudioSampleRate;
    av_channel_layout_default(&enc->ch_layout, 1);
    enc->bit_rate = kAudioBitRate;
    enc->time_base = AVRational{1, kAudioSampleRate};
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

CMp4Writer::CMp4Writer(std::unique_ptr<VFileSystem> file)
    : m_file(file ? std::move(file) : std::make_unique<CFSNormal>()) {
  // FFmpeg's own progress and warning lines would mix with ours on the terminal; what
  // goes wrong reaches the user through FailureText.
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
}

CMp4Writer::~CMp4Writer() { Abandon(); }

bool CMp4Writer::IsOpen() const { return m_file->IsOpen(); }

void CMp4Writer::Fail(const std::string& what) {
  if (!m_failed) m_failureText = what;
  m_failed = true;
}

void CMp4Writer::Abandon() {
  m_muxer.reset();
  m_file->Close();
}

bool CMp4Writer::Create(const fs::path& path, const Mp4VideoFormat& video) {
  if (m_file->IsOpen()) return false;  // the open file stays as it is
  m_muxer.reset();
  m_failed = false;
  m_failureText.clear();
  m_videoFrames = 0;
  m_lastFrameIndex = -1;
  m_audioPackets = 0;
  m_indexReserve = 0;
  m_parameterSetBytes = 0;
  m_indexMoved = false;
  m_video = video;
  // Checked before the file exists, so that a refused format leaves nothing behind.
  if (video.framesPerSecond <= 0 || video.width <= 0 || video.height <= 0) {
    Fail(
        Format(Translate("the card gives no usable picture format (%dx%d at %d frames per second)"),
               video.width, video.height, video.framesPerSecond));
    return false;
  }
  if (!m_file->Open(path, "w+b")) {
    Fail(Format(Translate("cannot create the file: %s"), m_file->FailureText().c_str()));
    return false;
  }
  m_muxer = std::make_unique<Muxer>(*m_file);
  return true;
}

bool CMp4Writer::StartMuxer(const uint8_t* firstUnit, size_t size) {
  Muxer& m = *m_muxer;
  const std::vector<uint8_t> parameterSets = h264::ParameterSets(firstUnit, size);
  std::string failure;
  if (parameterSets.empty()) {
    failure = Translate("the first video frame holds no sequence and picture parameter sets");
  }
  if (failure.empty()) failure = m.OpenContainer();
  // The mov muxer writes this tag into mvhd, tkhd and mdhd (as seconds since 1904).
  if (failure.empty() && m_creationTime) {
    const std::string filmed = Iso8601Utc(*m_creationTime);
    if (av_dict_set(&m.format->metadata, "creation_time", filmed.c_str(), 0) < 0) {
      failure = Translate("out of memory");
    }
  }
  if (failure.empty()) failure = m.AddStreams();
  if (failure.empty()) failure = m.DescribeVideo(m_video, parameterSets);
  if (failure.empty()) failure = m.OpenAudioEncoder();
  if (failure.empty()) {
    m_indexReserve =
        IndexReserveFor(m_video.frameBound, m_video.framesPerSecond, parameterSets.size());
    m_parameterSetBytes = parameterSets.size();
    failure = m.WriteHeader(m_indexReserve);
  }
  if (failure.empty()) return true;
  Fail(failure);
  return false;
}

bool CMp4Writer::WritePacket(void* p) {
  auto* packet = static_cast<AVPacket*>(p);
  const int status = av_write_frame(m_muxer->format, packet);
  if (status < 0) {
    const int ioError = m_muxer->io.Error() != 0 ? m_muxer->io.Error() : status;
    Fail(Format(Translate("cannot write the file: %s"), AvErrorText(ioError).c_str()));
    return false;
  }
  return true;
}

bool CMp4Writer::WriteVideo(const uint8_t* data, size_t size, int64_t pts, int64_t dts,
                            bool keyFrame) {
  AVPacket* packet = m_muxer->packet;
  av_packet_unref(packet);
  // The muxer copies the units into the file's own form; the payload is not copied here.
  packet->data = const_cast<uint8_t*>(data);
  packet->size = static_cast<int>(size);
  packet->stream_index = m_muxer->videoStream->index;
  packet->pts = pts;
  packet->dts = dts;
  packet->duration = 1;
  packet->flags = keyFrame ? AV_PKT_FLAG_KEY : 0;
  av_packet_rescale_ts(packet, AVRational{1, m_video.framesPerSecond},
                       m_muxer->videoStream->time_base);
  const bool written = WritePacket(packet);
  packet->data = nullptr;
  packet->size = 0;
  return written;
}

// The held group in decode order, each unit shown at the frame tick of its place in
// display order: the k-th picture by order count takes the k-th smallest frame index
// of the group. The decode times run the reorder delay behind the frame indexes, so
// that no picture is shown before it is decoded; FFmpeg writes the difference as
// composition offsets, and the delay of the first picture as an edit list.
bool CMp4Writer::WriteHeldFrames() {
  std::vector<HeldFrame>& held = m_muxer->held;
  if (held.empty()) return true;
  std::vector<size_t> display(held.size());
  for (size_t i = 0; i < display.size(); ++i) display[i] = i;
  std::stable_sort(display.begin(), display.end(),
                   [&](size_t a, size_t b) { return held[a].pictureOrder < held[b].pictureOrder; });
  std::vector<int64_t> shown(held.size());
  for (size_t k = 0; k < display.size(); ++k) shown[display[k]] = held[k].frameIndex;
  int64_t& delay = m_muxer->reorderDelay;
  if (delay < 0) {
    delay = 0;
    for (size_t i = 0; i < held.size(); ++i) {
      delay = std::max(delay, held[i].frameIndex - shown[i]);
    }
  }
  bool written = true;
  for (size_t i = 0; i < held.size() && written; ++i) {
    const int64_t dts = held[i].frameIndex - delay;
    written = WriteVideo(held[i].data.data(), held[i].data.size(), std::max(shown[i], dts), dts,
                         held[i].keyFrame);
  }
  held.clear();
  return written;
}

bool CMp4Writer::AddVideo(const uint8_t* data, size_t size, int64_t frameIndex, bool keyFrame) {
  if (!m_muxer || m_failed) return false;
  if (frameIndex <= m_lastFrameIndex || size == 0 || size > static_cast<size_t>(INT32_MAX)) {
    Fail(Translate("a video frame out of order or of an impossible size"));
    return false;
  }
  Muxer& m = *m_muxer;
  if (!m.headerWritten) {
    if (!StartMuxer(data, size) || !EncodePendingAudio(false)) return false;
    m.reorders = h264::MayReorder(data, size);
  }
  if (m.reorders) {
    const h264::PictureOrder::Picture picture = m.order.Read(data, size);
    if ((picture.idr || m.held.size() >= kMaxHeldFrames) && !WriteHeldFrames()) return false;
    m.held.push_back(
        HeldFrame{std::vector<uint8_t>(data, data + size), frameIndex, keyFrame, picture.count});
  } else if (!WriteVideo(data, size, frameIndex, frameIndex, keyFrame)) {
    return false;
  }
  m_lastFrameIndex = frameIndex;
  ++m_videoFrames;
  return true;
}

bool CMp4Writer::SetPictureSize(int32_t width, int32_t height) {
  if (!m_muxer || m_failed || m_muxer->headerWritten || width <= 0 || height <= 0) return false;
  m_video.width = width;
  m_video.height = height;
  return true;
}

bool CMp4Writer::AddAudio(const uint8_t* pcm, size_t bytes) {
  if (!m_muxer || m_failed) return false;
  Muxer& m = *m_muxer;
  auto sample = [](uint8_t low, uint8_t high) {
    return static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)))) /
           32768.0f;
  };
  size_t at = 0;
  if (m.oddByteHeld && bytes > 0) {
    m.pendingSamples.push_back(sample(m.oddByte, pcm[0]));
    m.oddByteHeld = false;
    at = 1;
  }
  for (; at + 2 <= bytes; at += 2) m.pendingSamples.push_back(sample(pcm[at], pcm[at + 1]));
  if (at < bytes) {
    m.oddByte = pcm[at];
    m.oddByteHeld = true;
  }
  if (!m.headerWritten) {
    if (m.PendingCount() > kMaxHeldSamples) {
      m.pendingStart = m.pendingSamples.size() - kMaxHeldSamples;
    }
    return true;
  }
  return EncodePendingAudio(false);
}

bool CMp4Writer::DrainAudio() {
  Muxer& m = *m_muxer;
  for (;;) {
    av_packet_unref(m.packet);
    const int status = avcodec_receive_packet(m.encoder, m.packet);
    if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return true;
    if (status < 0) {
      Fail(Format(Translate("cannot encode the audio: %s"), AvErrorText(status).c_str()));
      return false;
    }
    m.packet->stream_index = m.audioStream->index;
    av_packet_rescale_ts(m.packet, m.encoder->time_base, m.audioStream->time_base);
    if (!WritePacket(m.packet)) return false;
    ++m_audioPackets;
  }
}

bool CMp4Writer::EncodePendingAudio(bool flush) {
  Muxer& m = *m_muxer;
  const size_t frameSize =
      static_cast<size_t>(m.encoder->frame_size > 0 ? m.encoder->frame_size : 1024);
  while (m.PendingCount() >= frameSize || (flush && m.PendingCount() > 0)) {
    const std::string failure = m.SendAudioFrame(std::min(frameSize, m.PendingCount()));
    if (!failure.empty()) {
      Fail(failure);
      return false;
    }
    if (!DrainAudio()) return false;
  }
  m.DropEncodedSamples();
  if (flush) {
    const int status = avcodec_send_frame(m.encoder, nullptr);
    if (status < 0 && status != AVERROR_EOF) {
      Fail(Format(Translate("cannot encode the audio: %s"), AvErrorText(status).c_str()));
      return false;
    }
    return DrainAudio();
  }
  return true;
}

bool CMp4Writer::PrepareIndex() {
  if (m_indexReserve == 0) {
    m_indexMoved = true;  // the header asked for the second pass
    return true;
  }
  const int64_t needed =
      IndexBound(m_videoFrames, m_audioPackets, m_parameterSetBytes) + kFreeBoxHeaderBytes;
  if (needed <= m_indexReserve) return true;
  // The index may not fit its room. The room, right after the ftyp box, becomes a free
  // box, and FFmpeg moves it and the media data back to put the index in front of them.
  Muxer& m = *m_muxer;
  m.io.Flush();
  uint8_t ftyp[8] = {};
  bool done = m.io.ReadAt(0, ftyp, sizeof ftyp) && std::memcmp(ftyp + 4, "ftyp", 4) == 0;
  if (done) {
    const int64_t ftypBytes = (int64_t{ftyp[0]} << 24) | (ftyp[1] << 16) | (ftyp[2] << 8) | ftyp[3];
    const auto reserve = static_cast<uint32_t>(m_indexReserve);
    const uint8_t freeBox[8] = {static_cast<uint8_t>(reserve >> 24),
                                static_cast<uint8_t>(reserve >> 16),
                                static_cast<uint8_t>(reserve >> 8),
                                static_cast<uint8_t>(reserve),
                                'f',
                                'r',
                                'e',
                                'e'};
    done = m.io.WriteAt(ftypBytes, freeBox, sizeof freeBox) &&
           av_opt_set_int(m.format->priv_data, "moov_size", 0, 0) >= 0 &&
           av_opt_set(m.format->priv_data, "movflags", "+faststart", 0) >= 0;
  }
  if (!done) {
    const int ioError = m.io.Error() != 0 ? m.io.Error() : AVERROR(EIO);
    Fail(Format(Translate("cannot write the file: %s"), AvErrorText(ioError).c_str()));
    return false;
  }
  m_indexMoved = true;
  return true;
}

bool CMp4Writer::Close() {
  if (!m_file->IsOpen()) return false;
  bool finished = false;
  if (m_muxer && !m_failed) {
    if (!m_muxer->headerWritten) {
      Fail(Translate("no video frame reached the file"));
    } else if (WriteHeldFrames() && EncodePendingAudio(true) && PrepareIndex()) {
      const int status = av_write_trailer(m_muxer->format);
      m_muxer->io.Flush();
      const int ioError = m_muxer->io.Error();
      if (status < 0 || ioError != 0) {
        Fail(Format(Translate("cannot write the file: %s"),
                    AvErrorText(ioError != 0 ? ioError : status).c_str()));
      } else {
        finished = true;
      }
    }
  }
  m_muxer.reset();
  if (!m_file->Close() && finished) {
    Fail(Format(Translate("cannot finish the file: %s"), m_file->FailureText().c_str()));
    finished = false;
  }
  return finished && !m_failed;
}
