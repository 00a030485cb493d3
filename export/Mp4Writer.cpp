#include "export/Mp4Writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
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
#include "device/RuvApi.h"
#include "export/AvError.h"
#include "export/AvcSample.h"
#include "export/Mp4FileIo.h"
#include "export/Mp4Index.h"
#include "export/Mp4Muxer.h"
#include "i18n/Translate.h"
#include "platform/LocalTime.h"

namespace fs = std::filesystem;

namespace {

// PCM held while the header waits for the first access unit: one minute. More than
// that is dropped rather than held without bound.
constexpr size_t kMaxHeldSamples = 60 * ruv::kAudioSampleRate;

// "2026-12-15T09:15:00.000000Z", the form of FFmpeg's creation_time tag.
std::string Iso8601Utc(int64_t utcSeconds) {
  const std::tm utc = ToUtcTime(static_cast<std::time_t>(utcSeconds));
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.000000Z", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

}  // namespace

Mp4Writer::Mp4Writer(std::unique_ptr<VFileSystem> file)
    : m_file(file ? std::move(file) : std::make_unique<CFSNormal>()) {
  // FFmpeg's own progress and warning lines would mix with ours on the terminal; what
  // goes wrong reaches the user through FailureText.
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
}

Mp4Writer::~Mp4Writer() { Abandon(); }

bool Mp4Writer::IsOpen() const { return m_file->IsOpen(); }

void Mp4Writer::Fail(const std::string& what) {
  if (!m_state.failed) m_state.failureText = what;
  m_state.failed = true;
}

void Mp4Writer::Abandon() {
  m_muxer.reset();
  m_file->Close();
}

bool Mp4Writer::Create(const fs::path& path, const Mp4VideoFormat& video) {
  if (m_file->IsOpen()) return false;  // the open file stays as it is
  m_muxer.reset();
  m_state = FileState{};
  m_state.video = video;
  // Checked before the file exists, so that a refused format leaves nothing behind.
  if (video.framesPerSecond <= 0 || video.width <= 0 || video.height <= 0) {
    Fail(
        Format(Translate("the card gives no usable picture format (%dx%d at %d frames per second)"),
               video.width, video.height, video.framesPerSecond));
    return false;
  }
  if (!m_file->Open(path, "w+b")) {
    m_state.nameTaken = m_file->NameTaken();
    Fail(Format(Translate("cannot create the file: %s"), m_file->FailureText().c_str()));
    return false;
  }
  m_muxer = std::make_unique<Mp4Muxer>(*m_file);
  return true;
}

bool Mp4Writer::StartMuxer(const uint8_t* firstUnit, size_t size) {
  Mp4Muxer& m = *m_muxer;
  const std::vector<uint8_t> parameterSets = h264::ParameterSets(firstUnit, size);
  const std::vector<uint8_t> record = AvcConfigurationRecord(parameterSets);
  std::string failure;
  if (parameterSets.empty()) {
    failure = Translate("the first video frame holds no sequence and picture parameter sets");
  } else if (record.empty()) {
    failure = Translate("the first video frame's sequence parameter set cannot be read");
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
  if (failure.empty()) failure = m.DescribeVideo(m_state.video, record);
  if (failure.empty()) failure = m.OpenAudioEncoder();
  if (failure.empty()) {
    m_state.indexReserve =
        IndexReserveFor(m_state.video.frameBound, m_state.video.framesPerSecond, record.size());
    m_state.parameterSetBytes = record.size();
    failure = m.WriteHeader(m_state.indexReserve);
  }
  if (failure.empty()) return true;
  Fail(failure);
  return false;
}

bool Mp4Writer::WritePacket(void* p) {
  auto* packet = static_cast<AVPacket*>(p);
  const int status = av_write_frame(m_muxer->format, packet);
  if (status < 0) {
    const int ioError = m_muxer->io.Error() != 0 ? m_muxer->io.Error() : status;
    Fail(Format(Translate("cannot write the file: %s"), AvErrorText(ioError).c_str()));
    return false;
  }
  return true;
}

bool Mp4Writer::WriteVideo(const uint8_t* data, size_t size, int64_t pts, int64_t dts,
                           bool keyFrame) {
  // The audio that ends a second or more before this frame is decoded goes in front of
  // it: the encoder thread may fall up to that second behind before the writer waits.
  const int64_t decodedAt = dts * ruv::kAudioSampleRate / m_state.video.framesPerSecond;
  if (!WriteAudioThrough(decodedAt - ruv::kAudioSampleRate)) return false;
  AVPacket* packet = m_muxer->packet;
  av_packet_unref(packet);
  // Already in the file's form, so the muxer writes it as it stands.
  packet->data = const_cast<uint8_t*>(data);
  packet->size = static_cast<int>(size);
  packet->stream_index = m_muxer->videoStream->index;
  packet->pts = pts;
  packet->dts = dts;
  packet->duration = 1;
  packet->flags = keyFrame ? AV_PKT_FLAG_KEY : 0;
  av_packet_rescale_ts(packet, AVRational{1, m_state.video.framesPerSecond},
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
bool Mp4Writer::WriteHeldFrames() {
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

bool Mp4Writer::AddVideo(const uint8_t* data, size_t size, int64_t frameIndex, bool keyFrame) {
  if (!m_muxer || m_state.failed) return false;
  if (frameIndex <= m_state.lastFrameIndex || size == 0 || size > static_cast<size_t>(INT32_MAX)) {
    Fail(Translate("a video frame out of order or of an impossible size"));
    return false;
  }
  Mp4Muxer& m = *m_muxer;
  if (!m.headerWritten) {
    if (!StartMuxer(data, size)) return false;
    FeedHeldAudio();
    m.reorders = h264::MayReorder(data, size);
  }
  if (m.reorders) {
    const h264::PictureOrder::Picture picture = m.order.Read(data, size);
    if ((picture.idr || m.held.size() >= kMaxHeldFrames) && !WriteHeldFrames()) return false;
    HeldFrame frame{{}, frameIndex, keyFrame, picture.count};
    AppendLengthPrefixed(data, size, frame.data);
    m.held.push_back(std::move(frame));
  } else {
    m.sample.clear();
    AppendLengthPrefixed(data, size, m.sample);
    if (!WriteVideo(m.sample.data(), m.sample.size(), frameIndex, frameIndex, keyFrame)) {
      return false;
    }
  }
  m_state.lastFrameIndex = frameIndex;
  ++m_state.videoFrames;
  return true;
}

bool Mp4Writer::SetPictureSize(int32_t width, int32_t height) {
  if (!m_muxer || m_state.failed || m_muxer->headerWritten || width <= 0 || height <= 0)
    return false;
  m_state.video.width = width;
  m_state.video.height = height;
  return true;
}

bool Mp4Writer::AddAudio(const uint8_t* pcm, size_t bytes) {
  if (!m_muxer || m_state.failed) return false;
  Mp4Muxer& m = *m_muxer;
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
  FeedHeldAudio();
  return true;
}

void Mp4Writer::FeedHeldAudio() {
  Mp4Muxer& m = *m_muxer;
  m.audio.Push(m.pendingSamples.data() + m.pendingStart, m.PendingCount());
  m.pendingSamples.clear();
  m.pendingStart = 0;
}

bool Mp4Writer::WriteAudioThrough(int64_t sampleTime) {
  Mp4Muxer& m = *m_muxer;
  std::vector<AVPacket*> packets;
  const std::string failure = m.audio.TakeThrough(sampleTime, packets);
  bool written = failure.empty();
  if (!written) Fail(failure);
  for (AVPacket*& packet : packets) {
    if (written) {
      packet->stream_index = m.audioStream->index;
      av_packet_rescale_ts(packet, m.audio.TimeBase(), m.audioStream->time_base);
      written = WritePacket(packet);
      if (written) ++m_state.audioPackets;
    }
    av_packet_free(&packet);
  }
  return written;
}

bool Mp4Writer::FinishAudio() {
  FeedHeldAudio();
  m_muxer->audio.Finish();
  return WriteAudioThrough(std::numeric_limits<int64_t>::max());
}

bool Mp4Writer::PrepareIndex() {
  if (m_state.indexReserve == 0) {
    m_state.indexMoved = true;  // the header asked for the second pass
    return true;
  }
  const int64_t needed =
      IndexBound(m_state.videoFrames, m_state.audioPackets, m_state.parameterSetBytes) +
      kFreeBoxHeaderBytes;
  if (needed <= m_state.indexReserve) return true;
  // The index may not fit its room. The room, right after the ftyp box, becomes a free
  // box, and FFmpeg moves it and the media data back to put the index in front of them.
  Mp4Muxer& m = *m_muxer;
  m.io.Flush();
  uint8_t ftyp[8] = {};
  bool done = m.io.ReadAt(0, ftyp, sizeof ftyp) && std::memcmp(ftyp + 4, "ftyp", 4) == 0;
  if (done) {
    const int64_t ftypBytes = (int64_t{ftyp[0]} << 24) | (ftyp[1] << 16) | (ftyp[2] << 8) | ftyp[3];
    const auto reserve = static_cast<uint32_t>(m_state.indexReserve);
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
  m_state.indexMoved = true;
  return true;
}

bool Mp4Writer::Close() {
  if (!m_file->IsOpen()) return false;
  bool finished = false;
  if (m_muxer && !m_state.failed) {
    if (!m_muxer->headerWritten) {
      Fail(Translate("no video frame reached the file"));
    } else if (WriteHeldFrames() && FinishAudio() && PrepareIndex()) {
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
  return finished && !m_state.failed;
}
