#pragma once
// The card manifest read by mkcard: a text description of a card image (statements
// in docs/mkcard.md), and the building of the image from it.

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ruvlib/CardImage.h"

namespace card {

// A bad manifest or media file; `line` is 0 when no line is to blame.
class CManifestError : public std::runtime_error {
 public:
  CManifestError(int line, const std::string& message)
      : std::runtime_error(message), m_line(line) {}
  int Line() const { return m_line; }

 private:
  int m_line;
};

// One `frame` statement.
struct ExplicitFrame {
  uint8_t channel = 0;
  uint8_t kind = 0;
  uint8_t flag = 0;
  std::vector<uint8_t> payload;           // the data bytes followed by the pad zeros
  std::optional<int32_t> declaredSize;    // default: the payload length
  std::optional<uint32_t> value;          // default: the frame's index in the recording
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

struct RecordingSpec {
  int line = 0;
  uint8_t category = 0;
  std::array<char, 40> name{};
  std::optional<uint32_t> sizeBytes;
  std::optional<int32_t> seconds;
  uint32_t first = 0;
  std::array<uint8_t, 2> fps{};
  std::array<uint16_t, 2> width{};
  std::array<uint16_t, 2> height{};
  std::array<std::optional<uint16_t>, 2> count;
  std::array<std::optional<uint32_t>, 2> cameraBytes;
  int32_t gSensor = 0;
  std::optional<uint32_t> startParam;
  int32_t endResult = 1;
  std::vector<FrameSource> sources;
};

struct CardManifest {
  CardHeader header;
  std::vector<RecordingSpec> recordings;
};

// Parses manifest text; relative media paths are taken from `baseFolder`.
// Throws CManifestError naming the line.
CardManifest ParseManifest(const std::string& text, const std::string& baseFolder);

// Reads the media, lays out every recording and writes the image to `outPath`.
// Throws CManifestError (bad media, unwritable output).
void BuildCardImage(const CardManifest& manifest, const std::string& outPath);

}  // namespace card
