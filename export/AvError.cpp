/*
 * Turns an FFmpeg error code into text through a zero-filled local buffer.
 */
#include "export/AvError.h"

extern "C" {
#include <libavutil/error.h>
}

std::string AvErrorText(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}
