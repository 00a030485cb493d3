/*
 * Counts each camera's frames and the audio's samples, then shifts those times by their
 * recording's start within the run.
 */
#include "export/TimeAxis.h"

#include "device/RuvApi.h"

MediaTime RecordingClock::Video(int camera) {
  const auto index = static_cast<size_t>(camera & 1);
  return MediaTime{m_frames[index]++, m_fps[index]};
}

MediaTime RecordingClock::Audio(int32_t bytes) {
  const MediaTime time{m_samples, ruv::kAudioSampleRate};
  // Two bytes a sample: 320 bytes advance the clock 160 ticks.
  if (bytes > 0) m_samples += bytes / 2;
  return time;
}

void RunClock::StartRecording(int64_t leadFrames, int32_t framesPerSecond) {
  m_starts.push_back(m_starts.empty() ? MediaTime{0, framesPerSecond}
                                      : MediaTime{leadFrames, framesPerSecond});
}

double RunClock::OnRunClock(size_t recording, const MediaTime& time) const {
  // A recording not yet started counts from 0.
  const double start = recording < m_starts.size() ? m_starts[recording].Seconds() : 0.0;
  return start + time.Seconds();
}
