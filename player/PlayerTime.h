#pragma once
// The player's time: microseconds on a recording's own clock, 0 at its opening frame
// (the clock the export counts ranges on). A sample of the 8 kHz sound is 125 us, so
// both sound and pictures land on it exactly enough to compare.

#include <cstdint>

#include "export/TimeAxis.h"

using Micros = int64_t;
constexpr Micros kMicrosPerSecond = 1000000;
constexpr Micros kMicrosPerMs = 1000;

// The first microsecond at or after `time` (rate 0: 0).
inline Micros MicrosOf(const MediaTime& time) {
  if (time.rate <= 0) return 0;
  return (time.ticks * kMicrosPerSecond + time.rate - 1) / time.rate;
}

// True when `time` has come by `position`: ticks / rate <= position / 1e6, exactly.
inline bool ShownBy(const MediaTime& time, Micros position) {
  return time.rate > 0 && time.ticks * kMicrosPerSecond <= position * time.rate;
}
