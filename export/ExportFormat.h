#pragma once
// What an export writes: the container, and whether each camera has a file of its own.

enum class ExportFormat {
  Avi,          // a file per camera, our own AVI writer, the recorder tool's layout
  Mp4,          // a file per camera, H.264 copied and AAC audio, through FFmpeg (kolvex_mp4)
  CombinedMp4,  // one MP4 file, front and rear in one picture re-encoded (kolvex_picture)
};

// ".avi" or ".mp4".
constexpr const char* FileExtension(ExportFormat format) {
  return format == ExportFormat::Avi ? ".avi" : ".mp4";
}

// True when both cameras go into one file.
constexpr bool CombinesCameras(ExportFormat format) { return format == ExportFormat::CombinedMp4; }
