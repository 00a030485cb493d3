#pragma once
// kolvex-cli export --from/--to: the part of one recording, or with --join of one drive,
// to export. A range names moments of one clock, so it takes one recording (or drive);
// among several chosen, the recorder's clock time picks the one that holds it.

#include <optional>
#include <string>
#include <vector>

#include "export/ExportRequest.h"
#include "export/TimeSpec.h"

struct RangeBounds {
  std::optional<TimeSpec> from;  // nothing: the start
  std::optional<TimeSpec> to;    // nothing: the end

  bool Given() const { return from || to; }
};

struct RangeChoice {
  std::vector<ListedRecording> recordings;  // the one recording or drive, in its order
  std::optional<ExportRange> range;         // empty: refused, for `error`
  bool toEnd = false;                       // --to left out: to the last frame
  std::string error;
};

// The recording (or, with `join`, the drive: recordings of one category that follow each
// other by their names and listed lengths) of `selection` that `bounds` is for, and the
// range on its clock. Several recordings (drives) are narrowed to the one holding every
// clock time given; refused when none or more than one does, or when the bounds are
// offsets only, which name no recording.
RangeChoice ChooseRange(const RangeBounds& bounds, const std::vector<ListedRecording>& selection,
                        bool join);
