#pragma once
// The card manifest read by mkcard: a text description of a card image (statements in
// docs/mkcard.md). ManifestParser.h turns the text into a CardManifest, CardBuilder.h
// the CardManifest into an image.

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/RecordingCategory.h"
#include "device/RuvApi.h"
#include "ruvlib/CardImage.h"

namespace card {

// A bad manifest or media file; `line` is 0 when no line is to blame.
class ManifestError : public std::runtime_error {
 public:
  ManifestError(int line, const std::string& message) : std::runtime_error(message), m_line(line) {}
  int Line() const { return m_line; }

 private:
  int m_line;
};

// The categories a manifest may name: 0 to 4.
constexpr int kLastCategory = kRecordingCategoryCount - 1;
// Unless given, recording i (generated ones counted) has the start parameter 1000 + i.
constexpr uint32_t kFirstStartParam = 1000;

// One `frame` statement.
struct ExplicitFrame {
  uint8_t channel = 0;
  uint8_t kind = 0;
  uint8_t flag = 0;
  std::vector<uint8_t> payload;         // the data bytes followed by the pad zeros
  std::optional<int32_t> declaredSize;  // default: the payload length
  std::optional<uint32_t> value;        // default: the frame's index in the recording
};

// One `media` statement: real streams, interleaved in time order.
struct MediaFrames {
  int line = 0;
  std::string front;  // resolved paths; empty when left out
  std::string rear;
  std::string audio;
  std::optional<uint32_t> maxSeconds;
  uint8_t audioChannel = 0;
};

struct FrameSource {
  std::optional<ExplicitFrame> frame;  // exactly one of the two is set
  std::optional<MediaFrames> media;
};

// One `recording` statement with the statements that belong to it. The per-camera
// arrays are indexed 0 front, 1 rear.
struct RecordingSpec {
  int line = 0;
  uint8_t category = 0;
  std::array<char, ruv::kNameBytes> name{};
  std::optional<uint32_t> sizeBytes;
  std::optional<int32_t> seconds;
  uint32_t first = 0;
  std::array<uint8_t, ruv::kCameraCount> fps{};
  std::array<uint16_t, ruv::kCameraCount> width{};
  std::array<uint16_t, ruv::kCameraCount> height{};
  std::array<std::optional<uint16_t>, ruv::kCameraCount> count;
  std::array<std::optional<uint32_t>, ruv::kCameraCount> cameraBytes;
  int32_t gSensor = 0;
  std::optional<uint32_t> startParam;
  int32_t endResult = ruv::kPlaybackEnd;
  std::vector<FrameSource> sources;
};

struct CardManifest {
  CardHeader header;
  std::vector<RecordingSpec> recordings;
};

}  // namespace card
