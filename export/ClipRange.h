#pragma once
// A clip: the part of a run of recordings that an export's range asks for. The range is
// on the run's clock, on which each recording starts after the frames the card lists of
// the recordings before it (at its lead camera's rate: the front's, or the rear's where
// the front films nothing), so that which recordings a range touches is known before any
// is read. A clip shows, of each camera, the frames from the last one whose time is at or
// before the in point to the last one before the out point; its files begin at the key
// frame at or before that first frame (the lead-in), and a format that can hide the
// lead-in does.

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "export/ExportRequest.h"

class FileInfoRecord;

// A moment or a length in seconds, exact: `num` / `den`.
struct ExactSeconds {
  int64_t num = 0;
  int64_t den = 1;
};
ExactSeconds operator+(const ExactSeconds& a, const ExactSeconds& b);
// Whole milliseconds, rounded down.
int64_t Milliseconds(const ExactSeconds& t);

// What the card lists of a recording's length: its lead camera's frames at its rate;
// nothing when the card lists no frames or no rate.
std::optional<ExactSeconds> ListedLength(const FileInfoRecord& info);

// A range on the clock of a run: where each recording of the run starts on that clock,
// and where the last ends.
struct ClipRange {
  ExportRange range;
  std::vector<ExactSeconds> starts;  // one per recording of the run, then the run's end
};

// Which recordings of a run a range touches: recordings [first, first + count), the range
// with the starts of just those, or why the range cannot be cut from the run (empty,
// negative, or beginning at or after the run's end; an out point after the end ends the
// clip there).
struct ClipPlan {
  size_t first = 0;
  size_t count = 0;
  ClipRange clip;
  std::string refusal;  // in the user's language; empty when the clip can be cut
};
// `lengths` are the run's recordings' lengths in order (ListedLength; a recording the card
// does not describe counts as 0 long, and a run of only such is kept whole so that the
// conversion tells why).
ClipPlan PlanClip(const std::vector<std::optional<ExactSeconds>>& lengths,
                  const ExportRange& range);

// The frames of one camera of one recording that a clip shows: [in, out) counted from the
// camera's opening frame.
struct ClipFrames {
  int64_t in = 0;
  int64_t out = std::numeric_limits<int64_t>::max();
};
// Of recording `recording` of the clip's run, for a camera at `framesPerSecond`.
ClipFrames FramesOf(const ClipRange& clip, size_t recording, int32_t framesPerSecond);

// The part of the range that files beginning with recording `first` and ending with
// `last` hold, in milliseconds on `first`'s own clock (0 at its opening frame).
ExportRange LocalRange(const ClipRange& clip, size_t first, size_t last);

// "12.5", "40.0", "1.25": seconds with at least one decimal and no more than needed.
std::string ClipSecondsText(int64_t milliseconds);
