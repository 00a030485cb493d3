#pragma once
// The combined picture's side of a run: both cameras' frames as the card delivers them
// go into PictureCombiner, and what it encodes goes, with the recording's audio, into
// one MP4 file through Mp4Writer.

#include <memory>
#include <optional>
#include <string>

#include "export/Mp4Writer.h"
#include "export/PictureCombiner.h"
#include "export/RunConverter.h"

class CombinedPictureSink : public CameraSink {
 public:
  // Without a file object the writer writes plain files.
  explicit CombinedPictureSink(const CombinedExportSettings& settings,
                               std::unique_ptr<VFileSystem> file = nullptr);
  ~CombinedPictureSink() override;

  // Each recording's time runs from the time in its name (none for a name without one);
  // the first recording of each file gives it its creation time (FilmedAtUtc).
  void StartRecording(const std::string& utf8Name) override;
  // `picture` is the front camera's: the output runs at its frame rate.
  // A clip's file is created at its first shown moment.
  void StartClip(int64_t offsetMs) override;
  bool Create(const std::filesystem::path& path, const CameraPicture& picture) override;
  // The front's lead-in is decoded, not shown: the clip's first picture is the file's first.
  void SetLeadIn(int camera, int64_t frames, int64_t shownFrame) override;
  bool AddVideo(int camera, const uint8_t* data, int32_t size) override;
  bool AddAudio(const uint8_t* data, int32_t size) override;
  // Encodes what the combiner still holds, then finishes the file.
  void Close() override;
  bool Failed() const override;
  std::string FailureText() const override;
  bool NameTaken() const override { return m_writer.NameTaken(); }

 private:
  void WriteAccessUnit(const uint8_t* data, size_t size, int64_t frameIndex, bool keyFrame);

  CombinedExportSettings m_settings;
  Mp4Writer m_writer;
  std::unique_ptr<PictureCombiner> m_combiner;
  std::optional<RecorderTime> m_recordingTime;
  bool m_unitWritten = false;
  std::string m_recordingName;  // the recording told last
  int64_t m_leadInUnits = 0;
};
