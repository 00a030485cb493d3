/*
 * Chooses the writer for each camera from the settings' format and hands it the file it will own.
 * The factory is asked once per camera, front first, before the format is looked at.
 */
#include "export/ExportSinks.h"

#include "export/AviCameraSink.h"
#include "export/CombinedPictureSink.h"
#include "export/FileSystem.h"
#include "export/Mp4CameraSink.h"
#include "export/RunConverter.h"

namespace {

std::unique_ptr<CameraSink> SinkOf(const ExportSettings& settings, int camera,
                                   std::unique_ptr<VFileSystem> file) {
  switch (settings.format) {
    case ExportFormat::Mp4: return std::make_unique<Mp4CameraSink>(std::move(file));
    case ExportFormat::CombinedMp4:
      // The file already made for camera 1 is destroyed unused when this returns, and its slot
      // stays null, so callers must test it.
      if (camera != 0) return nullptr;
      return std::make_unique<CombinedPictureSink>(settings.combined, std::move(file));
    case ExportFormat::Avi: break;
  }
  return std::make_unique<AviCameraSink>(std::move(file));
}

}  // namespace

std::array<std::unique_ptr<CameraSink>, 2> MakeSinks(const ExportSettings& settings,
                                                     const FileFactory& makeFile) {
  std::array<std::unique_ptr<CameraSink>, 2> sinks;
  for (int camera = 0; camera < 2; ++camera) {
    // Calling an empty std::function throws, so a missing factory becomes a null file here.
    std::unique_ptr<VFileSystem> file = makeFile ? makeFile(camera) : nullptr;
    sinks[static_cast<size_t>(camera)] = SinkOf(settings, camera, std::move(file));
  }
  return sinks;
}
