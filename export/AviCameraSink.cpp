/*
 * Forwards one camera's video and audio to a CAVIWriter, either owned or borrowed, and passes its
 * failure state back. Create must come before any data, and JoinsRecordings after Create, which
 * resets how audio is counted.
 */
#include "export/AviCameraSink.h"

#include "export/AviWriter.h"
#include "export/FileSystem.h"
#include "export/FrameReading.h"

namespace fs = std::filesystem;

// The writer takes over the released pointer and makes a CFSNormal itself when it is null.
AviCameraSink::AviCameraSink(std::unique_ptr<VFileSystem> file)
    : m_ownWriter(std::make_unique<CAVIWriter>(file.release())), m_writer(*m_ownWriter) {}

AviCameraSink::AviCameraSink(CAVIWriter& writer) : m_writer(writer) {}

// Defined here because deleting the owned writer needs CAVIWriter's full type, which the header
// only forward-declares.
AviCameraSink::~AviCameraSink() = default;

bool AviCameraSink::Create(const fs::path& path, const CameraPicture& picture) {
  // Set before Create, which fixes the frame rate for the file and writes the first header.
  m_writer.SetVideoSize(picture.width, picture.height);
  m_writer.SetAudioSampleRate(kAudioSampleRate);
  m_writer.SetFrameRate(picture.framesPerSecond);
  return m_writer.Create(path);
}

bool AviCameraSink::AddVideo(int, const uint8_t* data, int32_t size) {
  return m_writer.AddData(data, size, AviStream::Video);
}

bool AviCameraSink::AddAudio(const uint8_t* data, int32_t size) {
  return m_writer.AddData(data, size, AviStream::Audio);
}

// Its header then counts the audio samples the file holds, not the device's blocks.
void AviCameraSink::JoinsRecordings() { m_writer.CountAudioAsHeld(); }

// Closing writes the index and final header and can still fail, so Failed is worth asking
// afterwards.
void AviCameraSink::Close() { m_writer.Close(); }
bool AviCameraSink::Failed() const { return m_writer.Failed(); }
std::string AviCameraSink::FailureText() const { return m_writer.FailureText(); }
bool AviCameraSink::NameTaken() const { return m_writer.NameTaken(); }
bool AviCameraSink::ReachedSizeLimit() const { return m_writer.ReachedSizeLimit(); }
