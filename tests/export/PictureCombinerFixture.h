#pragma once
// What the combined picture's tests share: two cameras of known colours encoded once by
// x264, the combiner run over them as a recording interleaves them, and the output kept
// for ffmpeg to decode. In a named namespace: the tests of both files are one suite.

#include <algorithm>
#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "export/PictureCombiner.h"
#include "ruvlib/H264AccessUnits.h"
#include "tests/support/Files.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace combinertest {

namespace fs = std::filesystem;
using namespace testsupport;

using AccessUnits = std::vector<std::vector<uint8_t>>;

constexpr int kFrontFps = 15;
constexpr int kRearFps = 10;
constexpr int kFrontWidth = 320;
constexpr int kFrontHeight = 240;

inline AccessUnits SplitFile(const fs::path& file) {
  const std::vector<uint8_t> bytes = ReadBytes(file);
  AccessUnits units;
  for (const card::AccessUnit& unit : card::SplitAccessUnits(bytes.data(), bytes.size())) {
    units.emplace_back(bytes.begin() + unit.offset, bytes.begin() + unit.offset + unit.length);
  }
  return units;
}

struct Rect {
  int x, y, width, height;
  bool Contains(int px, int py, int inset = 0) const {
    return px >= x + inset && px < x + width - inset && py >= y + inset && py < y + height - inset;
  }
};

// What came out of one combiner run.
struct CombinedOutput {
  std::vector<uint8_t> stream;
  std::vector<int64_t> indices;
  std::vector<bool> keyFrames;
  std::vector<std::vector<uint8_t>> units;
  bool finished = false;
  std::string failure;
  int width = 0;
  int height = 0;
};

// Which rear access units go in: those whose time (index / rear rate) is within
// [fromSecond, untilSecond).
struct RearWindow {
  double fromSecond = 0;
  double untilSecond = 1e9;
  // At equal times the rear goes in first, or, when set, right after the front.
  bool frontFirst = false;
};

// Feeds the access units as a recording interleaves them (in time order, the rear
// first at equal times) and finishes.
inline CombinedOutput RunCombiner(const CombineSettings& settings, const AccessUnits& front,
                                  const AccessUnits& rear, RearWindow window = {}) {
  CombinedOutput out;
  PictureCombiner combiner(settings,
                           [&](const uint8_t* data, size_t size, int64_t index, bool key) {
                             out.stream.insert(out.stream.end(), data, data + size);
                             out.units.emplace_back(data, data + size);
                             out.indices.push_back(index);
                             out.keyFrames.push_back(key);
                           });
  EXPECT_EQ(combiner.Width(), 0);
  size_t f = 0, r = 0;
  bool ok = true;
  while (ok && (f < front.size() || r < rear.size())) {
    const double frontTime =
        f < front.size() ? static_cast<double>(f) / settings.framesPerSecond : 1e18;
    const double rearTime = r < rear.size() ? static_cast<double>(r) / kRearFps : 1e18;
    if (rearTime < frontTime || (rearTime == frontTime && !window.frontFirst)) {
      if (rearTime >= window.fromSecond && rearTime < window.untilSecond) {
        ok = combiner.AddRear(rear[r].data(), rear[r].size());
      }
      ++r;
    } else {
      ok = combiner.AddFront(front[f].data(), front[f].size());
      ++f;
    }
  }
  out.finished = ok && combiner.Finish();
  out.failure = combiner.FailureText();
  EXPECT_EQ(combiner.Failed(), !out.failure.empty());
  EXPECT_EQ(combiner.AccessUnitsWritten(), static_cast<int64_t>(out.units.size()));
  out.width = combiner.Width();
  out.height = combiner.Height();
  return out;
}

class PictureCombinerTest : public ::testing::Test {
 protected:
  // Made once: x264 is the slow part.
  static void SetUpTestSuite() {
    s_media = std::make_unique<TempDir>();
    EncodeTestH264(*s_media / "front.h264",
                   "color=c=red:size=" + std::to_string(kFrontWidth) + "x" +
                       std::to_string(kFrontHeight) + ":rate=15:duration=2",
                   kFrontFps);
    // Not the front's aspect, so that the inset shows the rear's own.
    EncodeTestH264(*s_media / "rear.h264", "color=c=blue:size=240x136:rate=10:duration=2",
                   kRearFps);
    EncodeTestH264(*s_media / "too-wide.h264", "color=c=red:size=4112x64:rate=15:duration=0.2",
                   kFrontFps);
    s_front = SplitFile(*s_media / "front.h264");
    s_rear = SplitFile(*s_media / "rear.h264");
    s_tooWide = SplitFile(*s_media / "too-wide.h264");
  }
  static void TearDownTestSuite() { s_media.reset(); }

  void SetUp() override {
    ASSERT_EQ(s_front.size(), 30u);
    ASSERT_EQ(s_rear.size(), 20u);
  }

  // Writes the output where ffmpeg reads it.
  fs::path Save(const CombinedOutput& out, const std::string& name) {
    const fs::path file = m_dir / name;
    WriteBytes(file, out.stream);
    return file;
  }

  inline static std::unique_ptr<TempDir> s_media;
  inline static AccessUnits s_front;
  inline static AccessUnits s_rear;
  inline static AccessUnits s_tooWide;
  TempDir m_dir;
};

inline CombineSettings Settings(PictureLayout layout,
                                std::optional<RecorderTime> clock = std::nullopt) {
  CombineSettings settings;
  settings.layout = layout;
  settings.framesPerSecond = kFrontFps;
  settings.clock = clock;
  return settings;
}

inline uint8_t NalType(const std::vector<uint8_t>& unit) {
  return unit.size() > 4 ? unit[4] & 0x1f : 0;
}

// Pip: a third of 320 is 106 (even); 136/240 of it is 60; the margin is 320/40 = 8.
// Side: the rear at the front's height, 240 * 240/136 = 423.5, is 424 wide (even).

}  // namespace combinertest
