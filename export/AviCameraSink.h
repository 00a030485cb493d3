#pragma once
// The AVI side of a run: a camera's frames as the card delivers them into CAVIWriter.

#include <filesystem>
#include <memory>
#include <string>

#include "export/RunConverter.h"

class CAVIWriter;
class VFileSystem;

// A sink over an AVI writer: its own (writing through `file`, or plain files without
// one), or one the caller keeps. A job keeps its sinks for its whole life, so the
// writers' key-frame counters run on from one recording to the next.
class AviCameraSink : public CameraSink {
 public:
  explicit AviCameraSink(std::unique_ptr<VFileSystem> file = nullptr);
  explicit AviCameraSink(CAVIWriter& writer);
  ~AviCameraSink() override;
  bool Create(const std::filesystem::path& path, const CameraPicture& picture) override;
  bool AddVideo(int camera, const uint8_t* data, int32_t size) override;
  bool AddAudio(const uint8_t* data, int32_t size) override;
  void JoinsRecordings() override;
  void Close() override;
  bool Failed() const override;
  std::string FailureText() const override;
  bool NameTaken() const override;
  bool ReachedSizeLimit() const override;

 private:
  std::unique_ptr<CAVIWriter> m_ownWriter;
  CAVIWriter& m_writer;
};
