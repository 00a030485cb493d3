#include "export/ExportSinks.h"

#include "export/Mp4CameraSink.h"

ExportJob::SinkFactory SinksFor(const ExportSettings& settings) {
  switch (settings.format) {
    case ExportFormat::Mp4: return MakeMp4CameraSink;
    case ExportFormat::CombinedMp4:
      return [combined = settings.combined](int camera) {
        return MakeCombinedPictureSink(combined, camera);
      };
    case ExportFormat::Avi: break;
  }
  return {};
}
