#pragma once
// FFmpeg's words for one of its error codes, for the failure texts of the MP4 writer
// and the combined picture.

#include <string>

std::string AvErrorText(int error);
