/*
 * Numbers one camera's video frames and passes them, with the audio, to an MP4 writer that
 * receives each number as the frame's index. Create restarts the count, so SetLeadIn has to follow
 * it. The creation time is set only while no file is open.
 */
#include "export/Mp4CameraSink.h"

#include "common/H264.h"
#include "export/RecorderTime.h"

Mp4CameraSink::Mp4CameraSink(std::unique_ptr<VFileSystem> file) : m_writer(std::move(file)) {}

void Mp4CameraSink::StartRecording(const std::string& utf8Name) {
  m_recordingName = utf8Name;
  // A joined run's file, open already, keeps the time of the recording it began with.
  if (!m_writer.IsOpen()) m_writer.SetCreationTime(FilmedAtUtc(utf8Name));
}

void Mp4CameraSink::StartClip(int64_t offsetMs) {
  if (m_writer.IsOpen()) return;
  std::optional<int64_t> filmed = FilmedAtUtc(m_recordingName);
  // Whole seconds only: an offset of 2500 ms adds 2.
  if (filmed) *filmed += offsetMs / 1000;
  m_writer.SetCreationTime(filmed);
}

// Ten lead-in frames get -10 to -1, and the first shown frame gets 0.
void Mp4CameraSink::SetLeadIn(int, int64_t frames, int64_t) { m_nextFrameIndex = -frames; }

bool Mp4CameraSink::Create(const std::filesystem::path& path, const CameraPicture& picture) {
  m_nextFrameIndex = 0;
  return m_writer.Create(path, Mp4VideoFormat{picture.width, picture.height,
                                              picture.framesPerSecond, picture.frameBound});
}

bool Mp4CameraSink::AddVideo(int, const uint8_t* data, int32_t size) {
  if (size < 0) return false;
  // Counted before the empty check, so later frames keep their times.
  const int64_t index = m_nextFrameIndex++;
  if (size == 0) return false;
  const auto bytes = static_cast<size_t>(size);
  return m_writer.AddVideo(data, bytes, index, h264::ContainsIdrPicture(data, bytes));
}

bool Mp4CameraSink::AddAudio(const uint8_t* data, int32_t size) {
  if (size <= 0) return false;
  return m_writer.AddAudio(data, static_cast<size_t>(size));
}

void Mp4CameraSink::Close() { m_writer.Close(); }
