#pragma once
// The calendar time of a moment, thread-safe; the local time of now in the fields of a
// Windows SYSTEMTIME, as the device watch hands it on; and the moment a local date and
// time names under this PC's time zone rules.

#include <cstdint>
#include <ctime>

std::tm ToLocalTime(std::time_t seconds);
std::tm ToUtcTime(std::time_t seconds);

struct LocalTime {
  uint16_t year = 0;
  uint16_t month = 0;
  uint16_t dayOfWeek = 0;
  uint16_t day = 0;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t milliseconds = 0;
};

LocalTime CurrentLocalTime();

// The moment, in seconds since 1970-01-01 00:00:00 UTC, at which this PC's clock shows
// the local date and time `local` (its year, month, day, hour, minute and second; the
// rest is ignored), by the time zone's rules for that date, not today's. The zone is
// the one the process sees now (TZ on POSIX, read again at each call; the system's
// setting on Windows).
//
// Where the clock changes, a local time it skips (the hour a daylight-saving clock is
// put forward) or shows twice (the hour it is put back) is read with the offset from
// UTC in force just before the change: in a gap as if the clock had not been put
// forward yet, in a fold as its first, earlier occurrence. Europe/Berlin: 2026-03-29
// 02:30 is 01:30 UTC (03:30 summer time), and 2026-10-25 02:30 is 00:30 UTC (still
// summer time).
int64_t UtcFromLocalTime(const LocalTime& local);

// Seconds east of UTC of the local time in force at the moment `utcSeconds` (seconds
// since 1970-01-01 UTC), by this PC's time zone rules: 3600 for Berlin in winter.
int64_t UtcOffsetAt(int64_t utcSeconds);
