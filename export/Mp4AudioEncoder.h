#pragma once
// The AAC encoder of an MP4 file, on a thread of its own. FFmpeg's AAC encoder costs as
// much processor time as everything else an MP4 export does; on its own thread it runs
// while the writer reads and writes the video. The writer hands it samples as they
// come and takes back the packets that end before a given moment, so which packets
// stand in front of which video frame in the file depends only on the samples and the
// frames, never on how fast either thread ran.
//
// One writer thread calls every function here; the encoder thread only encodes.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

class Mp4AudioEncoder {
 public:
  Mp4AudioEncoder() = default;
  // Stops the thread; packets not taken are dropped.
  ~Mp4AudioEncoder();
  Mp4AudioEncoder(const Mp4AudioEncoder&) = delete;
  Mp4AudioEncoder& operator=(const Mp4AudioEncoder&) = delete;

  // Opens the encoder (mono, `sampleRate`, `bitRate`) and starts its thread. With
  // `globalHeader` the decoder's configuration goes into `parameters` rather than into
  // every packet, as MP4 wants. Empty on success, else what went wrong.
  std::string Open(int sampleRate, int64_t bitRate, bool globalHeader,
                   AVCodecParameters* parameters);
  bool IsOpen() const { return m_thread.joinable(); }
  AVRational TimeBase() const { return m_timeBase; }

  // Samples, in order, from -1 to 1.
  void Push(const float* samples, size_t count);
  // No more samples: the last of them (a shorter frame) and what the encoder still
  // holds come out as packets too.
  void Finish();

  // Waits until every packet that ends at or before `sampleTime` (in samples, the
  // first sample 0) has been encoded, or until all samples pushed so far have been,
  // then moves those packets, in order, to `packets`. With `sampleTime` at its
  // largest after Finish: every packet. Empty on success, else the encoder's failure.
  std::string TakeThrough(int64_t sampleTime, std::vector<AVPacket*>& packets);

 private:
  void Run();
  // On the encoder thread, without the lock: one frame (`count` samples, or the end of
  // the stream when `count` is 0 and `end`) in, its packets out.
  std::string Encode(const float* samples, size_t count, bool end, std::vector<AVPacket*>& out);
  void Stop();

  AVCodecContext* m_encoder = nullptr;
  AVFrame* m_frame = nullptr;
  AVRational m_timeBase{1, 1};
  size_t m_frameSize = 1024;
  int64_t m_samplesSent = 0;  // the next frame's time

  std::mutex m_mutex;
  std::condition_variable m_work;  // samples or an end for the thread
  std::condition_variable m_done;  // packets or an idle thread for the writer
  std::vector<float> m_input;      // samples not yet encoded, from m_inputStart
  size_t m_inputStart = 0;
  bool m_finishing = false;
  bool m_finished = false;  // the encoder gave its last packet
  bool m_busy = false;      // the thread encodes a frame outside the lock
  bool m_stopping = false;
  std::deque<AVPacket*> m_packets;  // encoded, not yet taken
  std::string m_failure;
  std::thread m_thread;
};
