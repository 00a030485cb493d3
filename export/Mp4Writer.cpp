#include "export/Mp4Writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include "export/AvError.h"
#include "i18n/Translate.h"
#include "platform/OutputFile.h"

namespace fs = std::filesystem;

namespace {

constexpr int kNalSps = 7;
constexpr int kNalPps = 8;
constexpr int kNalIdrSlice = 5;
constexpr int64_t kAudioBitRate = 32000;  // ample for 8 kHz speech and road noise
constexpr int kIoBufferBytes = 256 * 1024;
// PCM held while the header waits for the first access unit: one minute. More than
// that is dropped rather than held without bound.
constexpr size_t kMaxHeldSamples = 60 * CMp4Writer::kAudioSampleRate;

// One NAL unit of an Annex B stream: its bytes after the start code.
struct NalUnit {
  const uint8_t* data;
  size_t size;
  int type() const { return size > 0 ? data[0] & 0x1F : -1; }
};

// The position of the next three-byte start code 00 00 01 at or after `from`, or `size`.
size_t FindStartCode(const uint8_t* data, size_t size, size_t from) {
  for (size_t i = from; i + 3 <= size; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i;
  }
  return size;
}

// The NAL units of an Annex B access unit; zero bytes before a start code (the fourth
// byte of a long start code, trailing zeros) belong to no unit.
std::vector<NalUnit> SplitNalUnits(const uint8_t* data, size_t size) {
  std::vector<NalUnit> units;
  size_t at = FindStartCode(data, size, 0);
  while (at < size) {
    const size_t begin = at + 3;
    size_t next = FindStartCode(data, size, begin);
    size_t end = next;
    while (end > begin && data[end - 1] == 0) --end;
    if (end > begin) units.push_back(NalUnit{data + begin, end - begin});
    at = next;
  }
  return units;
}

// "00 00 00 01 SPS 00 00 00 01 PPS" from the first unit of a track, as the MP4 muxer
// takes it to write the avcC box. Empty when either is missing.
std::vector<uint8_t> ParameterSets(const uint8_t* data, size_t size) {
  const NalUnit* sps = nullptr;
  const NalUnit* pps = nullptr;
  const std::vector<NalUnit> units = SplitNalUnits(data, size);
  for (const NalUnit& unit : units) {
    if (unit.type() == kNalSps && sps == nullptr) sps = &unit;
    if (unit.type() == kNalPps && pps == nullptr) pps = &unit;
  }
  std::vector<uint8_t> sets;
  if (sps == nullptr || pps == nullptr || sps->size < 4) return sets;
  for (const NalUnit* unit : {sps, pps}) {
    sets.insert(sets.end(), {0, 0, 0, 1});
    sets.insert(sets.end(), unit->data, unit->data + unit->size);
  }
  return sets;
}

// What both cursors know of the file: where its position stands, which way it was last
// used (a stdio stream must be repositioned between a write and a read), its length.
struct Shared {
  int64_t filePosition = 0;
  bool lastWasWrite = true;
  int64_t length = 0;
  int error = 0;  // the first failure, as an AVERROR
};

// One reader or writer of the output file as FFmpeg sees it: FFmpeg keeps one context
// for writing and, to move the index to the front, opens a second one for reading the
// same file. Each remembers its own position; the file follows whichever is used.
struct FileCursor {
  Mp4OutputFile* file;
  Shared* shared;
  int64_t position = 0;
};

bool MoveTo(FileCursor& cursor, bool forWrite) {
  Shared& shared = *cursor.shared;
  if (shared.filePosition != cursor.position || shared.lastWasWrite != forWrite) {
    if (!cursor.file->Seek(static_cast<uint64_t>(cursor.position))) return false;
    shared.filePosition = cursor.position;
  }
  shared.lastWasWrite = forWrite;
  return true;
}

int WriteToFile(void* opaque, uint8_t* data, int size) {
  auto& cursor = *static_cast<FileCursor*>(opaque);
  Shared& shared = *cursor.shared;
  if (!MoveTo(cursor, true)) return shared.error = AVERROR(EIO);
  const int64_t written = cursor.file->Write(data, static_cast<size_t>(size));
  if (written > 0) {
    cursor.position += written;
    shared.filePosition = cursor.position;
    shared.length = std::max(shared.length, cursor.position);
  }
  if (written != size) {
    if (shared.error == 0) shared.error = AVERROR(errno == 0 ? ENOSPC : errno);
    return shared.error;
  }
  return size;
}

int ReadFromFile(void* opaque, uint8_t* data, int size) {
  auto& cursor = *static_cast<FileCursor*>(opaque);
  if (!MoveTo(cursor, false)) return AVERROR(EIO);
  const int64_t read = cursor.file->Read(data, static_cast<size_t>(size));
  if (read < 0) return AVERROR(EIO);
  if (read == 0) return AVERROR_EOF;
  cursor.position += read;
  cursor.shared->filePosition = cursor.position;
  return static_cast<int>(read);
}

int64_t SeekInFile(void* opaque, int64_t offset, int whence) {
  auto& cursor = *static_cast<FileCursor*>(opaque);
  const int64_t length = cursor.shared->length;
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return length;
    case SEEK_SET: break;
    case SEEK_CUR: offset += cursor.position; break;
    case SEEK_END: offset += length; break;
    default: return AVERROR(EINVAL);
  }
  if (offset < 0) return AVERROR(EINVAL);
  cursor.position = offset;  // the file itself moves with the next read or write
  return offset;
}

AVIOContext* OpenIo(FileCursor& cursor, bool forWrite) {
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
  if (buffer == nullptr) return nullptr;
  AVIOContext* io = avio_alloc_context(buffer, kIoBufferBytes, forWrite ? 1 : 0, &cursor,
                                       forWrite ? nullptr : ReadFromFile,
                                       forWrite ? WriteToFile : nullptr, SeekInFile);
  if (io == nullptr) av_free(buffer);
  return io;
}

void FreeIo(AVIOContext*& io) {
  if (io == nullptr) return;
  av_freep(&io->buffer);
  avio_context_free(&io);
}

// The plain file: a new file on the disk through the C library's stream.
class PlainMp4File : public Mp4OutputFile {
 public:
  ~PlainMp4File() override {
    std::string ignored;
    Close(ignored);
  }
  bool Create(const fs::path& path, std::string& error) override {
    if (m_file != nullptr) {
      error = "a file is already open";
      return false;
    }
    m_file = CreateNewFileForUpdate(path, error);
    return m_file != nullptr;
  }
  int64_t Write(const uint8_t* data, size_t size) override {
    if (m_file == nullptr) return -1;
    errno = 0;
    return static_cast<int64_t>(std::fwrite(data, 1, size, m_file));
  }
  int64_t Read(uint8_t* data, size_t size) override {
    if (m_file == nullptr) return -1;
    const size_t read = std::fread(data, 1, size, m_file);
    if (read == 0 && std::ferror(m_file)) return -1;
    return static_cast<int64_t>(read);
  }
  bool Seek(uint64_t offset) override { return m_file != nullptr && SeekFile(m_file, offset); }
  bool Close(std::string& error) override {
    if (m_file == nullptr) return true;
    bool ok = std::fflush(m_file) == 0 && !std::ferror(m_file);
    if (!ok) error = std::strerror(errno);
    if (ok && !SyncToDisk(m_file)) {
      ok = false;
      error = std::strerror(errno);
    }
    if (std::fclose(m_file) != 0 && ok) {
      ok = false;
      error = std::strerror(errno);
    }
    m_file = nullptr;
    return ok;
  }
  bool IsOpen() const override { return m_file != nullptr; }

 private:
  std::FILE* m_file = nullptr;
};

}  // namespace

std::unique_ptr<Mp4OutputFile> MakePlainMp4File() { return std::make_unique<PlainMp4File>(); }

bool ContainsIdrPicture(const uint8_t* data, size_t size) {
  for (const NalUnit& unit : SplitNalUnits(data, size)) {
    if (unit.type() == kNalIdrSlice) return true;
  }
  return false;
}

struct CMp4Writer::Muxer {
  Shared shared;
  FileCursor writeCursor;
  FileCursor readCursor;
  AVFormatContext* format = nullptr;
  AVIOContext* io = nullptr;
  AVCodecContext* encoder = nullptr;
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

  explicit Muxer(Mp4OutputFile* file)
      : writeCursor{file, &shared}, readCursor{file, &shared} {}

  ~Muxer() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    if (format != nullptr) {
      format->pb = nullptr;
      avformat_free_context(format);
    }
    FreeIo(io);
  }

  size_t PendingCount() const { return pendingSamples.size() - pendingStart; }
};

namespace {

// The reading context the MP4 muxer opens on its own output to move the index to the
// front; any other request is refused.
int OpenForRereading(AVFormatContext* format, AVIOContext** io, const char*, int flags,
                     AVDictionary**) {
  auto* cursor = static_cast<FileCursor*>(format->opaque);
  if (cursor == nullptr || (flags & AVIO_FLAG_WRITE) != 0) return AVERROR(EPERM);
  cursor->position = 0;
  *io = OpenIo(*cursor, false);
  return *io != nullptr ? 0 : AVERROR(ENOMEM);
}

int CloseRereading(AVFormatContext*, AVIOContext* io) {
  FreeIo(io);
  return 0;
}

}  // namespace

CMp4Writer::CMp4Writer(std::unique_ptr<Mp4OutputFile> file)
    : m_file(file ? std::move(file) : MakePlainMp4File()) {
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
  std::string ignored;
  m_file->Close(ignored);
}

bool CMp4Writer::Create(const fs::path& path, const Mp4VideoFormat& video) {
  if (m_file->IsOpen()) return false;  // the open file stays as it is
  m_muxer.reset();
  m_failed = false;
  m_failureText.clear();
  m_videoFrames = 0;
  m_lastFrameIndex = -1;
  m_video = video;
  // Checked before the file exists, so that a refused format leaves nothing behind.
  if (video.framesPerSecond <= 0 || video.width <= 0 || video.height <= 0) {
    Fail(Format(Translate("the card gives no usable picture format (%dx%d at %d frames per second)"),
                video.width, video.height, video.framesPerSecond));
    return false;
  }
  std::string error;
  if (!m_file->Create(path, error)) {
    Fail(Format(Translate("cannot create the file: %s"), error.c_str()));
    return false;
  }
  m_muxer = std::make_unique<Muxer>(m_file.get());
  return true;
}

bool CMp4Writer::StartMuxer(const uint8_t* firstUnit, size_t size) {
  Muxer& m = *m_muxer;
  const std::vector<uint8_t> parameterSets = ParameterSets(firstUnit, size);
  if (parameterSets.empty()) {
    Fail(Translate("the first video frame holds no sequence and picture parameter sets"));
    return false;
  }
  int status = avformat_alloc_output_context2(&m.format, nullptr, "mp4", nullptr);
  if (status < 0 || m.format == nullptr) {
    Fail(Format(Translate("the MP4 muxer is not available: %s"), AvErrorText(status).c_str()));
    return false;
  }
  m.io = OpenIo(m.writeCursor, true);
  m.packet = av_packet_alloc();
  m.frame = av_frame_alloc();
  if (m.io == nullptr || m.packet == nullptr || m.frame == nullptr) {
    Fail(Translate("out of memory"));
    return false;
  }
  m.format->pb = m.io;
  m.format->flags |= AVFMT_FLAG_CUSTOM_IO;
  m.format->url = av_strdup("kolvex-output.mp4");  // the reopen below ignores it
  m.format->opaque = &m.readCursor;
  m.format->io_open = OpenForRereading;
  m.format->io_close2 = CloseRereading;

  m.videoStream = avformat_new_stream(m.format, nullptr);
  m.audioStream = avformat_new_stream(m.format, nullptr);
  const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
  m.encoder = aac != nullptr ? avcodec_alloc_context3(aac) : nullptr;
  if (m.videoStream == nullptr || m.audioStream == nullptr || m.encoder == nullptr) {
    Fail(aac == nullptr ? Translate("the AAC encoder is not available") : Translate("out of memory"));
    return false;
  }

  AVCodecParameters* video = m.videoStream->codecpar;
  video->codec_type = AVMEDIA_TYPE_VIDEO;
  video->codec_id = AV_CODEC_ID_H264;
  video->width = m_video.width;
  video->height = m_video.height;
  video->extradata = static_cast<uint8_t*>(av_mallocz(parameterSets.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (video->extradata == nullptr) {
    Fail(Translate("out of memory"));
    return false;
  }
  std::memcpy(video->extradata, parameterSets.data(), parameterSets.size());
  video->extradata_size = static_cast<int>(parameterSets.size());
  m.videoStream->time_base = AVRational{1, m_video.framesPerSecond};
  m.videoStream->avg_frame_rate = AVRational{m_video.framesPerSecond, 1};

  AVCodecContext* enc = m.encoder;
  enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
  enc->sample_rate = kAudioSampleRate;
  av_channel_layout_default(&enc->ch_layout, 1);
  enc->bit_rate = kAudioBitRate;
  enc->time_base = AVRational{1, kAudioSampleRate};
  if ((m.format->oformat->flags & AVFMT_GLOBALHEADER) != 0) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  status = avcodec_open2(enc, aac, nullptr);
  if (status >= 0) status = avcodec_parameters_from_context(m.audioStream->codecpar, enc);
  if (status < 0) {
    Fail(Format(Translate("cannot start the AAC encoder: %s"), AvErrorText(status).c_str()));
    return false;
  }
  m.audioStream->time_base = enc->time_base;

  AVDictionary* options = nullptr;
  av_dict_set(&options, "movflags", "+faststart", 0);
  status = avformat_write_header(m.format, &options);
  av_dict_free(&options);
  if (status < 0) {
    Fail(Format(Translate("cannot write the MP4 header: %s"), AvErrorText(status).c_str()));
    return false;
  }
  m.headerWritten = true;
  return true;
}

bool CMp4Writer::WritePacket(void* p) {
  auto* packet = static_cast<AVPacket*>(p);
  const int status = av_write_frame(m_muxer->format, packet);
  if (status < 0) {
    const int ioError = m_muxer->shared.error != 0 ? m_muxer->shared.error : status;
    Fail(Format(Translate("cannot write the file: %s"), AvErrorText(ioError).c_str()));
    return false;
  }
  return true;
}

bool CMp4Writer::AddVideo(const uint8_t* data, size_t size, int64_t frameIndex, bool keyFrame) {
  if (!m_muxer || m_failed) return false;
  if (frameIndex <= m_lastFrameIndex || size == 0 || size > static_cast<size_t>(INT32_MAX)) {
    Fail(Translate("a video frame out of order or of an impossible size"));
    return false;
  }
  if (!m_muxer->headerWritten && (!StartMuxer(data, size) || !EncodePendingAudio(false))) return false;
  AVPacket* packet = m_muxer->packet;
  av_packet_unref(packet);
  // The muxer copies the units into the file's own form; the payload is not copied here.
  packet->data = const_cast<uint8_t*>(data);
  packet->size = static_cast<int>(size);
  packet->stream_index = m_muxer->videoStream->index;
  packet->pts = packet->dts = frameIndex;
  packet->duration = 1;
  packet->flags = keyFrame ? AV_PKT_FLAG_KEY : 0;
  av_packet_rescale_ts(packet, AVRational{1, m_video.framesPerSecond}, m_muxer->videoStream->time_base);
  const bool written = WritePacket(packet);
  packet->data = nullptr;
  packet->size = 0;
  if (!written) return false;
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
    return static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)))) / 32768.0f;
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

bool CMp4Writer::EncodePendingAudio(bool flush) {
  Muxer& m = *m_muxer;
  AVCodecContext* enc = m.encoder;
  const size_t frameSize = static_cast<size_t>(enc->frame_size > 0 ? enc->frame_size : 1024);
  auto drain = [&]() {
    for (;;) {
      av_packet_unref(m.packet);
      const int status = avcodec_receive_packet(enc, m.packet);
      if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return true;
      if (status < 0) {
        Fail(Format(Translate("cannot encode the audio: %s"), AvErrorText(status).c_str()));
        return false;
      }
      m.packet->stream_index = m.audioStream->index;
      av_packet_rescale_ts(m.packet, enc->time_base, m.audioStream->time_base);
      if (!WritePacket(m.packet)) return false;
    }
  };
  while (m.PendingCount() >= frameSize || (flush && m.PendingCount() > 0)) {
    const size_t count = std::min(frameSize, m.PendingCount());
    av_frame_unref(m.frame);
    m.frame->format = enc->sample_fmt;
    m.frame->sample_rate = enc->sample_rate;
    m.frame->nb_samples = static_cast<int>(count);
    int status = av_channel_layout_copy(&m.frame->ch_layout, &enc->ch_layout);
    if (status >= 0) status = av_frame_get_buffer(m.frame, 0);
    if (status < 0) {
      Fail(Translate("out of memory"));
      return false;
    }
    std::memcpy(m.frame->data[0], m.pendingSamples.data() + m.pendingStart, count * sizeof(float));
    m.frame->pts = m.samplesEncoded;
    m.samplesEncoded += static_cast<int64_t>(count);
    m.pendingStart += count;
    status = avcodec_send_frame(enc, m.frame);
    if (status < 0) {
      Fail(Format(Translate("cannot encode the audio: %s"), AvErrorText(status).c_str()));
      return false;
    }
    if (!drain()) return false;
  }
  // The samples used up leave the buffer now and then, so it never grows.
  if (m.pendingStart > 0 && m.pendingStart * 2 >= m.pendingSamples.size()) {
    m.pendingSamples.erase(m.pendingSamples.begin(),
                           m.pendingSamples.begin() + static_cast<std::ptrdiff_t>(m.pendingStart));
    m.pendingStart = 0;
  }
  if (flush) {
    const int status = avcodec_send_frame(enc, nullptr);
    if (status < 0 && status != AVERROR_EOF) {
      Fail(Format(Translate("cannot encode the audio: %s"), AvErrorText(status).c_str()));
      return false;
    }
    return drain();
  }
  return true;
}

bool CMp4Writer::Close() {
  if (!m_file->IsOpen()) return false;
  bool finished = false;
  if (m_muxer && !m_failed) {
    if (!m_muxer->headerWritten) {
      Fail(Translate("no video frame reached the file"));
    } else if (EncodePendingAudio(true)) {
      const int status = av_write_trailer(m_muxer->format);
      avio_flush(m_muxer->io);
      const int ioError = m_muxer->shared.error;
      if (status < 0 || ioError != 0) {
        Fail(Format(Translate("cannot write the file: %s"),
                    AvErrorText(ioError != 0 ? ioError : status).c_str()));
      } else {
        finished = true;
      }
    }
  }
  m_muxer.reset();
  std::string error;
  if (!m_file->Close(error) && finished) {
    Fail(Format(Translate("cannot finish the file: %s"), error.c_str()));
    finished = false;
  }
  return finished && !m_failed;
}
