#pragma once
// The container an export writes its camera files in.

enum class ExportFormat {
  Avi,  // our own AVI writer, the recorder tool's layout
  Mp4,  // H.264 copied and AAC audio, through FFmpeg (kolvex_mp4)
};

// ".avi" or ".mp4".
constexpr const char* FileExtension(ExportFormat format) {
  return format == ExportFormat::Mp4 ? ".mp4" : ".avi";
}
