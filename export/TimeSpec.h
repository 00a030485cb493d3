#pragma once
// The times a user gives for part of a recording or of joined recordings: an offset into
// it ("12.5", "1:05", "1:05.250", "1:02:03") or the recorder's clock time that its
// pictures show ("@08:30:40", "@08:30:40.5"); and those times resolved into milliseconds
// on the export's clock (ExportRange), with a sentence in the user's language when they
// cannot be.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "export/ExportRequest.h"

struct TimeSpec {
  enum class Kind {
    Offset,         // `ms` after the opening frame of the recording (or the first joined one)
    RecorderClock,  // `ms` after midnight on the recorder's clock, on whichever day it falls
  };
  Kind kind = Kind::Offset;
  int64_t ms = 0;
  std::string text;  // as given, for messages
};

// `text` read as one of the forms above, to the millisecond; nothing when it is none.
// Seconds after a ':' are two digits below 60, as are minutes after hours.
std::optional<TimeSpec> ParseTimeSpec(const std::string& text);

// The sentence that `text` is not a time, with the forms that are.
std::string NotATimeText(const std::string& text);

// The recordings whose clock a time runs on: one recording (0 at its opening frame), or
// joined recordings in their order (each starting where the one before it ends by its
// listed length). A recorder clock time is found from the start in each recording's name
// and its listed length, across midnight too.
using ClockRecordings = std::vector<ListedRecording>;

struct ResolvedTime {
  std::optional<int64_t> ms;  // on the recordings' clock
  std::string error;          // why not, when `ms` is empty
};

// `time` on the clock of `recordings`: within 0 and their listed length, both included.
ResolvedTime ResolveTime(const TimeSpec& time, const ClockRecordings& recordings);

struct ResolvedRange {
  std::optional<ExportRange> range;
  std::string error;  // why not, when `range` is empty
};

// The part from `from` to `to` of `recordings`; a bound left out is their start or their
// listed end. Refused when a bound is outside them, or the part is empty or backwards.
ResolvedRange ResolveRange(const std::optional<TimeSpec>& from, const std::optional<TimeSpec>& to,
                           const ClockRecordings& recordings);

// An offset as the messages show it: "0:12.500", "1:05", "1:02:03".
std::string FormatOffset(int64_t ms);
// A time of day on the recorder's clock: "08:30:40", "08:30:40.500".
std::string FormatClockTime(int64_t msOfDay);
