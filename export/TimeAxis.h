#pragma once
// The time axis of a conversion: when each frame it routes is shown, on its camera's clock
// (frame n at n / fps, counted from the camera's opening frame in its recording) or the
// audio's (a block at the samples before it, at 8 kHz), and where each recording of a run
// starts on the run's clock. Exact: a time is a count of ticks at a rate, never rounded.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// A moment `ticks` / `rate` seconds after its clock's start; rate 0: not known.
struct MediaTime {
  int64_t ticks = 0;
  int32_t rate = 0;

  double Seconds() const { return rate > 0 ? static_cast<double>(ticks) / rate : 0.0; }
  bool operator==(const MediaTime& o) const { return ticks == o.ticks && rate == o.rate; }
  bool operator!=(const MediaTime& o) const { return !(*this == o); }
};

// The clocks of one recording's routed frames: each camera's at its frame rate, the
// audio's at the sample rate.
class RecordingClock {
 public:
  RecordingClock() = default;
  explicit RecordingClock(std::array<int32_t, 2> framesPerSecond) : m_fps(framesPerSecond) {}
  // The time of the camera's next frame (0 front, 1 rear); counts it.
  MediaTime Video(int camera);
  // The time of the first sample of an audio block of `bytes` (16-bit mono); counts them.
  MediaTime Audio(int32_t bytes);

 private:
  std::array<int32_t, 2> m_fps{};
  std::array<int64_t, 2> m_frames{};
  int64_t m_samples = 0;
};

// Where each recording of a run starts on the run's clock: at the run's lead camera's
// frames before it, at that camera's rate (the audio is brought level with the pictures
// where a recording ends, so it starts there too).
class RunClock {
 public:
  // The next recording starts after `leadFrames` frames of the run at `framesPerSecond`.
  void StartRecording(int64_t leadFrames, int32_t framesPerSecond);
  // The starts, one per recording begun, in order; the first is 0.
  const std::vector<MediaTime>& RecordingStarts() const { return m_starts; }
  // `time` of recording `recording`'s clock on the run's clock, in seconds.
  double OnRunClock(size_t recording, const MediaTime& time) const;

 private:
  std::vector<MediaTime> m_starts;
};
