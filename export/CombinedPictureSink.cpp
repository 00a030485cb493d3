/*
 * Feeds both cameras' frames to one combiner and writes each access unit it hands back, together
 * with the audio, through one writer. StartRecording has to come before Create, which takes the
 * clock from it; SetLeadIn has to come after, because Create clears the lead-in and makes the
 * combiner it needs. Encoded units return through WriteAccessUnit, which sets the picture size
 * before adding the first. A failure of the combiner or of the writer counts as the sink's own.
 */
#include "export/CombinedPictureSink.h"

#include "export/RecorderTime.h"

CombinedPictureSink::CombinedPictureSink(const CombinedExportSettings& settings,
                                         std::unique_ptr<VFileSystem> file)
    : m_settings(settings), m_writer(std::move(file)) {}

CombinedPictureSink::~CombinedPictureSink() = default;

void CombinedPictureSink::StartRecording(const std::string& utf8Name) {
  m_recordingName = utf8Name;
  m_recordingTime = m_settings.timeText ? RecorderTimeFromName(utf8Name) : std::nullopt;
  // The file's creation time is that of the recording it begins with.
  if (!m_writer.IsOpen()) m_writer.SetCreationTime(FilmedAtUtc(utf8Name));
  // A joined run's file is open already: its time starts again at this recording's own.
  if (m_combiner && m_recordingTime) m_combiner->RestartClock(*m_recordingTime);
}

void CombinedPictureSink::StartClip(int64_t offsetMs) {
  if (m_writer.IsOpen()) return;
  std::optional<int64_t> filmed = FilmedAtUtc(m_recordingName);
  // Whole seconds only: a clip that begins 2750 ms in moves the creation time by 2. A name that
  // gives no time passes none on.
  if (filmed) *filmed += offsetMs / 1000;
  m_writer.SetCreationTime(filmed);
}

void CombinedPictureSink::SetLeadIn(int camera, int64_t frames, int64_t shownFrame) {
  if (camera != 0 || !m_combiner) return;
  m_leadInUnits = frames;
  m_combiner->StartClip(frames, shownFrame);
}

bool CombinedPictureSink::Create(const std::filesystem::path& path, const CameraPicture& picture) {
  m_combiner.reset();
  m_unitWritten = false;
  m_leadInUnits = 0;
  const Mp4VideoFormat format{picture.width, picture.height, picture.framesPerSecond,
                              picture.frameBound};
  if (!m_writer.Create(path, format)) {
    return false;
  }
  CombineSettings settings;
  settings.layout = m_settings.layout;
  settings.framesPerSecond = picture.framesPerSecond;
  settings.clock = m_recordingTime;
  settings.fullSize = m_settings.fullSize;
  m_combiner = std::make_unique<PictureCombiner>(
      settings, [this](const uint8_t* data, size_t size, int64_t frameIndex, bool keyFrame) {
        WriteAccessUnit(data, size, frameIndex, keyFrame);
      });
  return !m_combiner->Failed();
}

void CombinedPictureSink::WriteAccessUnit(const uint8_t* data, size_t size, int64_t frameIndex,
                                          bool keyFrame) {
  // The side-by-side picture's width is known only now, from the rear's first picture.
  if (!m_unitWritten) m_writer.SetPictureSize(m_combiner->Width(), m_combiner->Height());
  m_unitWritten = true;
  // The combiner's indexes count the lead-in, so it is taken off: after 12 lead-in frames, index
  // 12 becomes 0 in the file.
  m_writer.AddVideo(data, size, frameIndex - m_leadInUnits, keyFrame);
}

bool CombinedPictureSink::AddVideo(int camera, const uint8_t* data, int32_t size) {
  if (!m_combiner || size < 0 || m_writer.Failed()) return false;
  const auto bytes = static_cast<size_t>(size);
  const bool taken =
      camera == 0 ? m_combiner->AddFront(data, bytes) : m_combiner->AddRear(data, bytes);
  // The writer is asked again because WriteAccessUnit returns nothing: the combiner cannot tell
  // that a unit failed to be written.
  return taken && !m_writer.Failed();
}

bool CombinedPictureSink::AddAudio(const uint8_t* data, int32_t size) {
  if (size <= 0) return false;
  return m_writer.AddAudio(data, static_cast<size_t>(size));
}

void CombinedPictureSink::Close() {
  // Finish goes before the writer's Close, since the units it still releases are written through
  // WriteAccessUnit.
  if (m_combiner && !m_writer.Failed()) m_combiner->Finish();
  m_writer.Close();
}

bool CombinedPictureSink::Failed() const {
  return m_writer.Failed() || (m_combiner && m_combiner->Failed());
}

std::string CombinedPictureSink::FailureText() const {
  // When both have failed, the combiner's text is the one given.
  if (m_combiner && m_combiner->Failed()) return m_combiner->FailureText();
  return m_writer.FailureText();
}
