#pragma once
// The MP4 side of a run: a camera's frames as the card delivers them into Mp4Writer,
// each video frame one access unit shown for one frame time, as in the AVI file.

#include <memory>
#include <string>

#include "export/Mp4Writer.h"
#include "export/RunConverter.h"

class Mp4CameraSink : public CameraSink {
 public:
  // Without a file object the writer writes plain files.
  explicit Mp4CameraSink(std::unique_ptr<VFileSystem> file = nullptr);

  // The first recording of each file gives it its creation time (FilmedAtUtc).
  void StartRecording(const std::string& utf8Name) override;
  // A clip's file is created at its first shown moment.
  void StartClip(int64_t offsetMs) override;
  bool Create(const std::filesystem::path& path, const CameraPicture& picture) override;
  // The lead-in's frames take negative times, so the file's edit list hides them: players
  // show the clip's first frame at 0.
  void SetLeadIn(int camera, int64_t frames, int64_t shownFrame) override;
  // An empty frame writes nothing but keeps its frame time, as its empty AVI chunk does.
  bool AddVideo(int camera, const uint8_t* data, int32_t size) override;
  bool AddAudio(const uint8_t* data, int32_t size) override;
  void Close() override;
  bool Failed() const override { return m_writer.Failed(); }
  std::string FailureText() const override { return m_writer.FailureText(); }
  bool NameTaken() const override { return m_writer.NameTaken(); }

 private:
  Mp4Writer m_writer;
  int64_t m_nextFrameIndex = 0;
  std::string m_recordingName;  // the recording told last
};
