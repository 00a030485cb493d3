#pragma once
// A recording as the card's list gives it, for tests that choose recordings by name.

#include <cstdint>
#include <string>

#include "export/ExportRequest.h"

namespace testsupport {

// The recording listed as `name` (device bytes), `seconds` long and `bytes` large; its
// name in UTF-8 and its category follow from the name, as the listing gives them.
inline ListedRecording Listed(const std::string& name, int32_t seconds = 0, uint64_t bytes = 0) {
  ListedRecording recording = ListedByName({name}).front();
  recording.seconds = seconds;
  recording.bytes = bytes;
  return recording;
}

}  // namespace testsupport
