#pragma once
// The recorder's time drawn into the combined picture: white digits of a 5x7 bitmap
// font on a black box, and the clock that says which time each front picture shows.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "export/I420Picture.h"
#include "export/RecorderTime.h"

// Draws `text` (digits, '-', ':' and spaces) white on a black box whose top-left corner
// is at (x, y) rounded down to even, each font pixel `scale` pixels wide and high; what
// falls outside the picture is left out.
void DrawTimeText(I420Picture& picture, const std::string& text, int x, int y, int scale);

// The time of each front picture: from a picture index on, the time runs from a start
// time at the front camera's frame rate. Joined recordings restart it, each at the time
// in its own name.
class TimeTextClock {
 public:
  explicit TimeTextClock(int framesPerSecond) : m_framesPerSecond(framesPerSecond) {}

  // From front picture `index` on, the time runs from `start`; indices only grow.
  void RestartAt(int64_t index, const RecorderTime& start);
  // The time front picture `index` shows; nothing before the first start.
  std::optional<RecorderTime> TimeAt(int64_t index) const;

 private:
  struct Anchor {
    int64_t index;
    RecorderTime start;
  };

  int m_framesPerSecond;
  std::vector<Anchor> m_anchors;
};
