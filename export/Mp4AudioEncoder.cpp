/*
 * Turns mono float samples into AAC packets on a worker thread. Push appends to m_input; Run cuts
 * frames from it, has Encode process them with the lock released, and queues the packets in
 * m_packets, where TakeThrough picks them up. m_mutex guards the queues, flags and failure text,
 * while the codec context, the frame and m_samplesSent belong to the worker once it runs. Open
 * comes first, and Finish after the last Push.
 */
#include "export/Mp4AudioEncoder.h"

#include <cstring>
#include <limits>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

#include "export/AvError.h"
#include "i18n/Translate.h"

Mp4AudioEncoder::~Mp4AudioEncoder() {
  // The thread uses the context and frame freed below, so it must have ended first.
  Stop();
  for (AVPacket* packet : m_packets) av_packet_free(&packet);
  av_frame_free(&m_frame);
  avcodec_free_context(&m_encoder);
}

void Mp4AudioEncoder::Stop() {
  if (!m_thread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Set under the lock so the thread cannot miss it between testing its condition and going to
    // sleep.
    m_stopping = true;
  }
  m_work.notify_all();
  m_thread.join();
}

std::string Mp4AudioEncoder::Open(int sampleRate, int64_t bitRate, bool globalHeader,
                                  AVCodecParameters* parameters) {
  const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (aac == nullptr) return Translate("the AAC encoder is not available");
  m_encoder = avcodec_alloc_context3(aac);
  m_frame = av_frame_alloc();
  if (m_encoder == nullptr || m_frame == nullptr) return Translate("out of memory");
  m_encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
  m_encoder->sample_rate = sampleRate;
  av_channel_layout_default(&m_encoder->ch_layout, 1);
  m_encoder->bit_rate = bitRate;
  m_encoder->time_base = AVRational{1, sampleRate};
  if (globalHeader) m_encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int status = avcodec_open2(m_encoder, aac, nullptr);
  if (status >= 0) status = avcodec_parameters_from_context(parameters, m_encoder);
  if (status < 0) {
    return Format(Translate("cannot start the AAC encoder: %s"), AvErrorText(status).c_str());
  }
  // Copied before the thread starts, so TimeBase never touches the context the thread works on.
  m_timeBase = m_encoder->time_base;
  if (m_encoder->frame_size > 0) m_frameSize = static_cast<size_t>(m_encoder->frame_size);
  m_thread = std::thread([this] { Run(); });
  return std::string();
}

void Mp4AudioEncoder::Push(const float* samples, size_t count) {
  if (count == 0) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The samples used up leave the buffer now and then, so it never grows.
    if (m_inputStart > 0 && m_inputStart * 2 >= m_input.size()) {
      // At least half the buffer is used up here, so no more samples move than are dropped: with
      // 3072 of 5000 used, 1928 move.
      m_input.erase(m_input.begin(), m_input.begin() + static_cast<std::ptrdiff_t>(m_inputStart));
      m_inputStart = 0;
    }
    m_input.insert(m_input.end(), samples, samples + count);
  }
  m_work.notify_one();
}

void Mp4AudioEncoder::Finish() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_finishing = true;
  }
  m_work.notify_one();
}

std::string Mp4AudioEncoder::TakeThrough(int64_t sampleTime, std::vector<AVPacket*>& packets) {
  std::unique_lock<std::mutex> lock(m_mutex);
  auto endOf = [](const AVPacket* packet) { return packet->pts + packet->duration; };
  m_done.wait(lock, [&] {
    // With less than a frame waiting and no end announced, no packet can come before the next
    // Push, which this same writer thread would make; waiting on would hang.
    const bool idle = !m_busy && !m_finishing && m_input.size() - m_inputStart < m_frameSize;
    return !m_failure.empty() || m_finished || idle ||
           (!m_packets.empty() && endOf(m_packets.back()) > sampleTime);
  });
  // For a `sampleTime` of 2048, a packet ending at 2048 is taken and one ending at 3072 stays. The
  // caller owns what it receives, even when a failure is returned.
  while (!m_packets.empty() && endOf(m_packets.front()) <= sampleTime) {
    packets.push_back(m_packets.front());
    m_packets.pop_front();
  }
  return m_failure;
}

void Mp4AudioEncoder::Run() {
  std::vector<float> frame;
  std::vector<AVPacket*> out;
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_work.wait(lock, [&] {
      return m_stopping || m_input.size() - m_inputStart >= m_frameSize || m_finishing;
    });
    if (m_stopping || !m_failure.empty()) return;
    const size_t waiting = m_input.size() - m_inputStart;
    // When finishing with 2500 samples, two frames of 1024 go first and the last 452 set `end`.
    // With exactly 2048, a third pass with no samples does the flush.
    const bool end = waiting < m_frameSize;  // only when finishing
    const size_t count = std::min(waiting, m_frameSize);
    // Copied out because Push may move or reallocate m_input while the lock is released.
    frame.assign(m_input.begin() + static_cast<std::ptrdiff_t>(m_inputStart),
                 m_input.begin() + static_cast<std::ptrdiff_t>(m_inputStart + count));
    m_inputStart += count;
    // These samples already count as used but their packets are not queued yet; without this flag
    // TakeThrough would take the thread for idle and return too early.
    m_busy = true;
    lock.unlock();
    std::string failure = Encode(frame.data(), count, false, out);
    if (failure.empty() && end) failure = Encode(nullptr, 0, true, out);
    lock.lock();
    m_busy = false;
    // Packets made before a failure are queued too, so they are still handed out or freed by the
    // destructor.
    m_packets.insert(m_packets.end(), out.begin(), out.end());
    out.clear();
    if (!failure.empty()) m_failure = failure;
    if (end) m_finished = true;
    m_done.notify_all();
    if (end) return;
  }
}

std::string Mp4AudioEncoder::Encode(const float* samples, size_t count, bool end,
                                    std::vector<AVPacket*>& out) {
  int status = 0;
  if (end) {
    status = avcodec_send_frame(m_encoder, nullptr);
  } else if (count > 0) {
    // Each frame gets a fresh buffer, since the encoder may still hold a reference to the previous
    // one.
    av_frame_unref(m_frame);
    m_frame->format = m_encoder->sample_fmt;
    m_frame->sample_rate = m_encoder->sample_rate;
    m_frame->nb_samples = static_cast<int>(count);
    status = av_channel_layout_copy(&m_frame->ch_layout, &m_encoder->ch_layout);
    if (status >= 0) status = av_frame_get_buffer(m_frame, 0);
    if (status < 0) return Translate("out of memory");
    std::memcpy(m_frame->data[0], samples, count * sizeof(float));
    // Counted in samples, matching the time base of 1/sampleRate: after two frames of 1024 the
    // next starts at 2048.
    m_frame->pts = m_samplesSent;
    m_samplesSent += static_cast<int64_t>(count);
    status = avcodec_send_frame(m_encoder, m_frame);
  }
  if (status < 0 && status != AVERROR_EOF) {
    return Format(Translate("cannot encode the audio: %s"), AvErrorText(status).c_str());
  }
  // One frame may yield no packet or several. EAGAIN means the encoder wants more input and EOF
  // that it is drained; both end the loop as success.
  for (;;) {
    AVPacket* packet = av_packet_alloc();
    if (packet == nullptr) return Translate("out of memory");
    status = avcodec_receive_packet(m_encoder, packet);
    if (status < 0) {
      av_packet_free(&packet);
      if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return std::string();
      return Format(Translate("cannot encode the audio: %s"), AvErrorText(status).c_str());
    }
    out.push_back(packet);
  }
}
