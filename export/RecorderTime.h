#pragma once
// The date and time the recorder writes into a recording's name ("XYYYYMMDD_HHMMSS"),
// read and moved on in the Gregorian calendar, without time zones; and the moment it
// names on this PC's clock.

#include <cstdint>
#include <optional>
#include <string>

// A date and time as the recorder writes it into a recording's name.
struct RecorderTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The time in a name "XYYYYMMDD_HHMMSS" (X the category letter), or nothing when the
// name is not exactly of that form or names no real date and time.
std::optional<RecorderTime> RecorderTimeFromName(const std::string& name);
// "2026-12-15 08:00:00".
std::string FormatRecorderTime(const RecorderTime& time);
// `time` moved on by `seconds` (0 or more) in the Gregorian calendar, without time zones.
RecorderTime AddSeconds(const RecorderTime& time, int64_t seconds);
// Seconds since 1970-01-01 00:00:00 of the same calendar, for comparing times.
int64_t SecondsSinceEpoch(const RecorderTime& time);
// The moment the recording named `name` was filmed, in seconds since 1970-01-01 UTC:
// the time in its name is the recorder's clock, which shows local time, read with this
// PC's time zone rules for that date (UtcFromLocalTime of platform/LocalTime.h, which
// also says how a time the clock skips or shows twice is read). Nothing for a name
// without a date and time.
std::optional<int64_t> FilmedAtUtc(const std::string& name);
